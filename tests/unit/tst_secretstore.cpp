#include "settings/secretstore.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTest>

#include <sys/stat.h>

// The remembered password's protection: a secret box under the user's key
// file beside the settings.
class TestSecretStore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void roundTrip_data();
    void roundTrip();
    void freshNonceEachTime();
    void isProtected_data();
    void isProtected();
    void damagedValue_data();
    void damagedValue();
    void keyFileCreatedPrivateAndKept();
    void valueUnderAnotherKey();
    void unprotectCreatesNoKey();
    void unusableKeyFileIsLeftAlone_data();
    void unusableKeyFileIsLeftAlone();
};

static QString keyFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/VDIClient/login.key");
}

static QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

void TestSecretStore::initTestCase()
{
    TestEnv::enableTestLocations();
}

void TestSecretStore::init()
{
    TestEnv::resetStore();
    QFile::remove(keyFilePath());
    QDir(keyFilePath()).removeRecursively();
}

void TestSecretStore::roundTrip_data()
{
    QTest::addColumn<QByteArray>("secret");
    QTest::newRow("plain") << QByteArray("demo-password");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("blanks around") << QByteArray("  two words  ");
    QTest::newRow("non-ascii") << QStringLiteral("пароль日本語").toUtf8();
    QTest::newRow("long") << QByteArray(4000, 'x');
}

void TestSecretStore::roundTrip()
{
    QFETCH(QByteArray, secret);
    const std::string clear = secret.toStdString();

    const auto stored = SecretStore::protect(clear);
    QVERIFY(stored);
    QVERIFY(QString::fromStdString(*stored).startsWith(QLatin1String("sbox1:")));
    QVERIFY(SecretStore::isProtected(*stored));
    if (!clear.empty())
        QVERIFY(stored->find(clear) == std::string::npos);

    const auto back = SecretStore::unprotect(*stored);
    QVERIFY(back);
    QCOMPARE(*back, clear);
}

void TestSecretStore::freshNonceEachTime()
{
    const auto first = SecretStore::protect("same");
    const auto second = SecretStore::protect("same");
    QVERIFY(first && second);
    QVERIFY(*first != *second);
}

void TestSecretStore::isProtected_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("isProtected");
    QTest::newRow("box") << "sbox1:AAAA" << true;
    QTest::newRow("prefix only") << "sbox1:" << true;
    QTest::newRow("clear text") << "hunter2" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("other case") << "SBOX1:AAAA" << false;
    QTest::newRow("prefix later") << " sbox1:AAAA" << false;
}

void TestSecretStore::isProtected()
{
    QFETCH(QString, stored);
    QFETCH(bool, isProtected);
    QCOMPARE(SecretStore::isProtected(stored.toStdString()), isProtected);
}

void TestSecretStore::damagedValue_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("flipped byte") << "flip";
    QTest::newRow("truncated") << "truncate";
    QTest::newRow("too short") << "short";
    QTest::newRow("not base64") << "garbage";
    QTest::newRow("prefix only") << "prefix";
    QTest::newRow("clear text") << "clear";
}

void TestSecretStore::damagedValue()
{
    QFETCH(QString, damage);
    const auto stored = SecretStore::protect("demo-password");
    QVERIFY(stored);
    QByteArray box = QByteArray::fromBase64(QByteArray::fromStdString(stored->substr(6)));

    std::string value;
    if (damage == QLatin1String("flip")) {
        box[box.size() - 1] = char(box.at(box.size() - 1) ^ 0x01);
        value = "sbox1:" + box.toBase64().toStdString();
    } else if (damage == QLatin1String("truncate")) {
        value = "sbox1:" + box.left(box.size() - 1).toBase64().toStdString();
    } else if (damage == QLatin1String("short")) {
        value = "sbox1:" + box.left(30).toBase64().toStdString();
    } else if (damage == QLatin1String("garbage")) {
        value = "sbox1:%%not base64%%";
    } else if (damage == QLatin1String("prefix")) {
        value = "sbox1:";
    } else {
        value = "demo-password";
    }
    QVERIFY(!SecretStore::unprotect(value));
}

void TestSecretStore::keyFileCreatedPrivateAndKept()
{
    QVERIFY(!QFile::exists(keyFilePath()));
    QVERIFY(SecretStore::protect("demo-password"));

    struct stat info {
    };
    QCOMPARE(::stat(QFile::encodeName(keyFilePath()).constData(), &info), 0);
    QVERIFY(S_ISREG(info.st_mode));
    QCOMPARE(info.st_mode & 07777, mode_t(0600));
    QCOMPARE(info.st_size, off_t(32));

    // No key is built in: the key is random, and later calls keep it.
    const QByteArray key = readAll(keyFilePath());
    QVERIFY(key != QByteArray(32, '\0'));
    QVERIFY(SecretStore::protect("other"));
    QCOMPARE(readAll(keyFilePath()), key);
    QVERIFY(QDir(QFileInfo(keyFilePath()).path()).entryList(QDir::Files | QDir::Hidden).filter("login.key.").isEmpty());
}

void TestSecretStore::valueUnderAnotherKey()
{
    const auto stored = SecretStore::protect("demo-password");
    QVERIFY(stored);
    QVERIFY(QFile::remove(keyFilePath()));
    QVERIFY(SecretStore::protect("x")); // a new key
    QVERIFY(!SecretStore::unprotect(*stored));
}

void TestSecretStore::unprotectCreatesNoKey()
{
    const auto stored = SecretStore::protect("demo-password");
    QVERIFY(stored);
    QVERIFY(QFile::remove(keyFilePath()));
    QVERIFY(!SecretStore::unprotect(*stored));
    QVERIFY(!QFile::exists(keyFilePath()));
}

void TestSecretStore::unusableKeyFileIsLeftAlone_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("too short") << QByteArray(31, 'k');
    QTest::newRow("too long") << QByteArray(33, 'k');
}

// A key file that exists but holds no usable key is never replaced: the
// passwords stored under the key it once held would be lost for good.
void TestSecretStore::unusableKeyFileIsLeftAlone()
{
    QFETCH(QByteArray, content);
    const auto stored = SecretStore::protect("demo-password");
    QVERIFY(stored);
    {
        QFile file(keyFilePath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }

    QVERIFY(!SecretStore::protect("new-password"));
    QVERIFY(!SecretStore::unprotect(*stored));
    QCOMPARE(readAll(keyFilePath()), content);
}

QTEST_GUILESS_MAIN(TestSecretStore)
#include "tst_secretstore.moc"
