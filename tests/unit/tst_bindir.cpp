#include "launch/bindir.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// The search for the client's bin folder over temporary trees.
class TestBinDir : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void search_data();
    void search();
    void neverTakesTheVolumeRoot();
    void rootFolders_data();
    void rootFolders();
    void linkToTheRoot();
};

void TestBinDir::search_data()
{
    // Paths relative to the temporary tree; the program lies in "app/sub".
    QTest::addColumn<QStringList>("dirs");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("expected"); // empty: not found

    QTest::newRow("beside") << QStringList{"app/sub/bin", "app/bin", "bin"} << QStringList{} << "app/sub/bin";
    QTest::newRow("in the parent") << QStringList{"app/sub", "app/bin", "bin"} << QStringList{} << "app/bin";
    QTest::newRow("two levels up") << QStringList{"app/sub", "bin"} << QStringList{} << "bin";
    QTest::newRow("a file named bin is an entry") << QStringList{"app/sub"} << QStringList{"app/bin"} << "app/bin";
    QTest::newRow("none") << QStringList{"app/sub"} << QStringList{} << "";
}

void TestBinDir::search()
{
    QFETCH(QStringList, dirs);
    QFETCH(QStringList, files);
    QFETCH(QString, expected);

    QTemporaryDir tree;
    QVERIFY(tree.isValid());
    QDir root(tree.path());
    for (const QString &dir : dirs)
        QVERIFY(root.mkpath(dir));
    for (const QString &file : files) {
        QFile f(root.filePath(file));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }

    const QString appDir = root.filePath(QStringLiteral("app/sub"));
    const QString binDir = findBinDir(appDir);
    if (expected.isEmpty()) {
        // Nothing in the tree; whatever lies above it (a "bin" at the root of
        // the volume, as on this very system) is not taken either.
        QCOMPARE(binDir, appDir + QStringLiteral("/bin"));
        QVERIFY(!QFileInfo::exists(binDir));
    } else {
        QCOMPARE(binDir, root.filePath(expected));
    }
}

void TestBinDir::neverTakesTheVolumeRoot()
{
    // A temporary directory with no "bin" on the way up but one at the root
    // of the volume (Debian has /bin): the search must not reach it.
    const QString rootBin = QDir::rootPath() + QStringLiteral("bin");
    if (!QFileInfo::exists(rootBin))
        QSKIP("no bin folder at the root of this volume");
    QTemporaryDir tree;
    QVERIFY(tree.isValid());
    const QString appDir = tree.path();
    QVERIFY(!QFileInfo::exists(appDir + QStringLiteral("/bin")));

    QCOMPARE(findBinDir(appDir), appDir + QStringLiteral("/bin"));
}

void TestBinDir::rootFolders_data()
{
    // Program folders that are, or lead to, the root of the volume, seen from
    // the working directory "/" (Windows forms are relative paths here).
    QTest::addColumn<QString>("appDir");
    QTest::addColumn<QString>("expected");

    QTest::newRow("empty: the working directory") << ""
                                                  << "";
    QTest::newRow("root") << "/"
                          << "";
    QTest::newRow("double slash") << "//"
                                  << "";
    QTest::newRow("dot") << "/./"
                         << "";
    QTest::newRow("up from a folder") << "/usr/.."
                                      << "";
    QTest::newRow("above the root") << "/.."
                                    << "";
#ifdef Q_OS_WIN
    // On Windows "C:/" is the root of a drive, never searched.
    QTest::newRow("windows root") << "C:/"
                                  << "";
#else
    QTest::newRow("windows root, relative here") << "C:/"
                                                 << "/C:/bin";
#endif
    QTest::newRow("above a windows root") << "C:/.."
                                          << "";
    QTest::newRow("absolute windows root") << "/C:/.."
                                           << "";
}

void TestBinDir::rootFolders()
{
    QFETCH(QString, appDir);
    QFETCH(QString, expected);

    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(QDir::rootPath()));
    const QString binDir = findBinDir(appDir);
    QVERIFY(QDir::setCurrent(before));
    QCOMPARE(binDir, expected);
}

void TestBinDir::linkToTheRoot()
{
    // A program folder that is a link to the root takes nothing from it.
    if (!QFileInfo::exists(QDir::rootPath() + QStringLiteral("bin")))
        QSKIP("no bin folder at the root of this volume");
    QTemporaryDir tree;
    QVERIFY(tree.isValid());
    const QString link = tree.filePath(QStringLiteral("app"));
    QVERIFY(QFile::link(QDir::rootPath(), link));
    QCOMPARE(findBinDir(link), QString());
    QCOMPARE(findBinDir(link + QStringLiteral("/nowhere")), link + QStringLiteral("/nowhere/bin"));
}

QTEST_GUILESS_MAIN(TestBinDir)
#include "tst_bindir.moc"
