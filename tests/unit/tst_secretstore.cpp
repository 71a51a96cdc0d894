#include "settings/keyring.h"
#include "settings/secretstore.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTest>

#include <sodium.h>

#include <sys/stat.h>

// The remembered password's protection: a secret box under the user's key,
// kept in the desktop keyring when one answers (run through with-keyring,
// VDI_TEST_KEYRING=1) and otherwise in a key file beside the settings.
class TestSecretStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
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
    void keyLivesInKeyring();
    void fileKeyMovesIntoKeyring();
    void differentFileKeyStaysReadable();
    void keyFileHoldingKeyringKeyGoes();

private:
    bool keyring = false;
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

static void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), content.size());
    file.close();
    QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
}

static QByteArray keyringKey()
{
    QByteArray key;
    return Keyring::readKey(key) == Keyring::Status::Found ? key : QByteArray();
}

// A protected value made here with libsodium itself, under the given key.
static std::string boxUnder(const QByteArray &key, const QByteArray &secret)
{
    QByteArray box(int(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) + secret.size(), '\0');
    auto *nonce = reinterpret_cast<unsigned char *>(box.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char *>(secret.data()),
                          std::size_t(secret.size()), nonce, reinterpret_cast<const unsigned char *>(key.data()));
    return "sbox1:" + box.toBase64().toStdString();
}

static QByteArray randomKey()
{
    QByteArray key(32, '\0');
    randombytes_buf(key.data(), std::size_t(key.size()));
    return key;
}

void TestSecretStore::initTestCase()
{
    QVERIFY(sodium_init() >= 0);
    TestEnv::enableTestLocations();
    // The run with a keyring must really reach one, and the run without
    // must not reach any (not even the desktop's own).
    keyring = qgetenv("VDI_TEST_KEYRING") == "1";
    QByteArray key;
    const Keyring::Status status = Keyring::readKey(key);
    if (keyring)
        QVERIFY(status != Keyring::Status::Unavailable);
    else
        QCOMPARE(status, Keyring::Status::Unavailable);
}

void TestSecretStore::init()
{
    TestEnv::resetStore();
    QFile::remove(keyFilePath());
    QDir(keyFilePath()).removeRecursively();
    if (keyring)
        QVERIFY(Keyring::removeKey());
}

// Takes the key away wherever it is kept.
static void dropKey()
{
    QFile::remove(keyFilePath());
    Keyring::removeKey();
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
    if (keyring)
        QSKIP("the key lives in the keyring (keyLivesInKeyring)");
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
    dropKey();
    QVERIFY(SecretStore::protect("x")); // a new key
    QVERIFY(!SecretStore::unprotect(*stored));
}

void TestSecretStore::unprotectCreatesNoKey()
{
    const auto stored = SecretStore::protect("demo-password");
    QVERIFY(stored);
    dropKey();
    QVERIFY(!SecretStore::unprotect(*stored));
    QVERIFY(!QFile::exists(keyFilePath()));
    QVERIFY(keyringKey().isEmpty());
}

void TestSecretStore::unusableKeyFileIsLeftAlone_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("too short") << QByteArray(31, 'k');
    QTest::newRow("too long") << QByteArray(33, 'k');
}

// A key file that exists but holds no usable key is never replaced: the
// passwords stored under the key it once held would be lost for good. With
// a keyring that holds no key yet, no new key is made either.
void TestSecretStore::unusableKeyFileIsLeftAlone()
{
    QFETCH(QByteArray, content);
    const auto stored = SecretStore::protect("demo-password");
    QVERIFY(stored);
    dropKey();
    writeFile(keyFilePath(), content);

    QVERIFY(!SecretStore::protect("new-password"));
    QVERIFY(!SecretStore::unprotect(*stored));
    QCOMPARE(readAll(keyFilePath()), content);
    QVERIFY(keyringKey().isEmpty());
}

void TestSecretStore::keyLivesInKeyring()
{
    if (!keyring)
        QSKIP("needs a keyring (run through with-keyring)");
    const auto stored = SecretStore::protect("demo-password");
    QVERIFY(stored);
    QVERIFY(!QFile::exists(keyFilePath()));
    const QByteArray key = keyringKey();
    QCOMPARE(key.size(), 32);
    QVERIFY(key != QByteArray(32, '\0'));

    // Later calls keep the key, and the value is the keyring key's.
    QVERIFY(SecretStore::protect("other"));
    QCOMPARE(keyringKey(), key);
    QCOMPARE(SecretStore::unprotect(boxUnder(key, "made here")), std::optional<std::string>("made here"));
    QCOMPARE(SecretStore::unprotect(*stored), std::optional<std::string>("demo-password"));
    QVERIFY(!QFile::exists(keyFilePath()));
}

// A key file from a run without keyring: its key moves into the keyring and
// the file goes; what was stored under it stays readable.
void TestSecretStore::fileKeyMovesIntoKeyring()
{
    if (!keyring)
        QSKIP("needs a keyring (run through with-keyring)");
    const QByteArray fileKey = randomKey();
    writeFile(keyFilePath(), fileKey);
    const std::string stored = boxUnder(fileKey, "demo-password");

    QCOMPARE(SecretStore::unprotect(stored), std::optional<std::string>("demo-password"));
    QCOMPARE(keyringKey(), fileKey);
    QVERIFY(!QFile::exists(keyFilePath()));

    const auto again = SecretStore::protect("new-password");
    QVERIFY(again);
    QCOMPARE(keyringKey(), fileKey);
    QCOMPARE(SecretStore::unprotect(stored), std::optional<std::string>("demo-password"));
    QCOMPARE(SecretStore::unprotect(*again), std::optional<std::string>("new-password"));
}

// A key file whose key differs from the keyring's is kept, and values under
// either key are read; new values go under the keyring's.
void TestSecretStore::differentFileKeyStaysReadable()
{
    if (!keyring)
        QSKIP("needs a keyring (run through with-keyring)");
    const QByteArray ringKey = randomKey();
    QVERIFY(Keyring::writeKey(ringKey));
    const QByteArray fileKey = randomKey();
    writeFile(keyFilePath(), fileKey);

    QCOMPARE(SecretStore::unprotect(boxUnder(fileKey, "old")), std::optional<std::string>("old"));
    QCOMPARE(SecretStore::unprotect(boxUnder(ringKey, "new")), std::optional<std::string>("new"));
    QCOMPARE(readAll(keyFilePath()), fileKey);
    QCOMPARE(keyringKey(), ringKey);

    const auto stored = SecretStore::protect("secret");
    QVERIFY(stored);
    QVERIFY(QFile::remove(keyFilePath()));
    QCOMPARE(SecretStore::unprotect(*stored), std::optional<std::string>("secret"));
}

// A move that stored the key in the keyring but could not remove the file
// ends at the next use.
void TestSecretStore::keyFileHoldingKeyringKeyGoes()
{
    if (!keyring)
        QSKIP("needs a keyring (run through with-keyring)");
    const QByteArray key = randomKey();
    QVERIFY(Keyring::writeKey(key));
    writeFile(keyFilePath(), key);
    QVERIFY(SecretStore::protect("x"));
    QVERIFY(!QFile::exists(keyFilePath()));
    QCOMPARE(keyringKey(), key);
}

QTEST_GUILESS_MAIN(TestSecretStore)
#include "tst_secretstore.moc"
