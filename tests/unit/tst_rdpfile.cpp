/*
 * Saves through rdpFilePathIn and saveRdpFile into a temporary directory made for each run, then
 * compares the reported outcome with what is really on the disk. The directory removes itself at
 * the end of the test, so no run sees files of another.
 */
#include "launch/rdpfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Storing the RDP file: atomic, complete, and readable by its owner alone.
class TestRdpFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void savesContent_data();
    void savesContent();
    void replacesALongerFileCompletely();
    void ownerOnlyEvenOverAWiderFile();
    void openFailureLeavesNothing();
};

// The marker keeps a file that cannot be opened apart from an empty one; otherwise the "empty" row
// could pass without a file.
static QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void TestRdpFile::savesContent_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("text") << QByteArray("full address:s:10.0.0.7:3389\r\nusername:s:demo\r\n");
    // The length is given because the first byte is zero, where a plain C string would end and
    // leave an empty array.
    QTest::newRow("binary") << QByteArray("\x00\xff\x01\r\n", 5);
}

void TestRdpFile::savesContent()
{
    QFETCH(QByteArray, data);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = rdpFilePathIn(dir.path());
    QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("template.rdp"));

    const RdpFileSave saved = saveRdpFile(path, data);
    QCOMPARE(saved.outcome, RdpFileSave::Saved);
    QCOMPARE(saved.sizeOnDisk, qint64(data.size()));
    QCOMPARE(readAll(path), data);
    // No temporary file is left beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"template.rdp"});
}

void TestRdpFile::replacesALongerFileCompletely()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = rdpFilePathIn(dir.path());
    QCOMPARE(saveRdpFile(path, QByteArray(4096, 'A')).outcome, RdpFileSave::Saved);
    // Writing 5 bytes over the old file without truncating it would leave 4091 old ones behind.
    QCOMPARE(saveRdpFile(path, "short").outcome, RdpFileSave::Saved);
    QCOMPARE(readAll(path), QByteArray("short"));
}

void TestRdpFile::ownerOnlyEvenOverAWiderFile()
{
#ifdef Q_OS_UNIX
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = rdpFilePathIn(dir.path());
    {
        // The inner block closes the file before it is replaced.
        QFile wide(path);
        QVERIFY(wide.open(QIODevice::WriteOnly));
        wide.write("old");
        // Mode 0646, so a save that kept the old file's permissions would be noticed.
        QVERIFY(wide.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                    QFileDevice::ReadOther | QFileDevice::WriteOther));
    }
    QCOMPARE(saveRdpFile(path, "new").outcome, RdpFileSave::Saved);
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // Qt also reports flags for the current user, such as ReadUser; the mask removes them, or the
    // comparison with 0600 would fail.
    const QFileDevice::Permissions all = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                         QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                         QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    QCOMPARE(QFileInfo(path).permissions() & all, ownerOnly);
    QCOMPARE(readAll(path), QByteArray("new"));
#else
    QSKIP("file modes are a Unix matter; on Windows the per-user data directory protects the file");
#endif
}

void TestRdpFile::openFailureLeavesNothing()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The subdirectory is never created, and saving must report that rather than make it.
    const QString path = rdpFilePathIn(dir.filePath(QStringLiteral("missing")));
    QCOMPARE(saveRdpFile(path, "data").outcome, RdpFileSave::OpenFailed);
    QVERIFY(!QFileInfo::exists(path));
}

QTEST_GUILESS_MAIN(TestRdpFile)
#include "tst_rdpfile.moc"
