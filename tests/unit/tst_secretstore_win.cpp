/*
 * Protects secrets through SecretStore, then checks that they come back byte for byte, that the
 * stored text has the expected shape and that altered text is refused. Bytes are built and
 * compared as QByteArray and handed to the store as std::string, so a secret may hold NULs. A
 * method ending in _data fills a table, and Qt Test runs its namesake once per row. The tests
 * share no state. The prefix is seven characters long, which is why stored values are cut at
 * offset 7 to reach the base64.
 */
#include "settings/secretstore.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QTest>

#include <windows.h>

#include <dpapi.h>

// The remembered password's protection on Windows: the data protection API
// of the current user, stored as "dpapi1:" followed by base64.
class TestSecretStoreWin : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roundTrip_data();
    void roundTrip();
    void isTheSystemsOwnBlob();
    void freshBlobEachTime();
    void isProtected_data();
    void isProtected();
    void damagedValue_data();
    void damagedValue();
};

void TestSecretStoreWin::roundTrip_data()
{
    QTest::addColumn<QByteArray>("secret");
    QTest::newRow("plain") << QByteArray("demo-password");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("one character") << QByteArray("x");
    QTest::newRow("blanks around") << QByteArray("  two words  ");
    QTest::newRow("only blanks") << QByteArray("   ");
    QTest::newRow("tab and newline") << QByteArray("a\tb\nc");
    QTest::newRow("non-ascii") << QStringLiteral("пароль日本語").toUtf8();
    // The length is given because the constructor would otherwise stop at the NUL and test only
    // "ab".
    QTest::newRow("embedded NUL") << QByteArray("ab\0cd", 5);
    QTest::newRow("long") << QByteArray(4000, 'x');
}

void TestSecretStoreWin::roundTrip()
{
    QFETCH(QByteArray, secret);
    const std::string clear = secret.toStdString();

    const auto stored = SecretStore::protect(clear);
    QVERIFY(stored);
    const QString text = QString::fromStdString(*stored);
    // The pattern wants at least one full group of four before an optional padded one, so even the
    // empty secret must yield a real blob and not a bare prefix.
    QVERIFY2(
        QRegularExpression(QStringLiteral("^dpapi1:(?:[A-Za-z0-9+/]{4})+(?:[A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?$"))
            .match(text)
            .hasMatch(),
        qPrintable(text.left(40)));
    QVERIFY(SecretStore::isProtected(*stored));
    // A secret of a few characters turns up in any base64 text by chance;
    // from four on, finding it means it was stored in clear.
    if (clear.size() >= 4)
        QVERIFY(stored->find(clear) == std::string::npos);

    const auto back = SecretStore::unprotect(*stored);
    QVERIFY(back);
    // Compared as bytes with their length, so a value cut at the embedded NUL or stripped of its
    // blanks fails.
    QCOMPARE(QByteArray::fromStdString(*back), secret);
}

// The base64 part is the data protection API's own blob: the system turns it
// back into the secret without this code.
void TestSecretStoreWin::isTheSystemsOwnBlob()
{
    const auto stored = SecretStore::protect("demo-password");
    QVERIFY(stored);
    QByteArray blob = QByteArray::fromBase64(QByteArray::fromStdString(stored->substr(7)));
    QVERIFY(!blob.isEmpty());
    // The structure only points into blob's buffer, so blob must stay alive and unchanged until
    // the call returns.
    DATA_BLOB input{DWORD(blob.size()), reinterpret_cast<BYTE *>(blob.data())};
    DATA_BLOB output{0, nullptr};
    // No extra entropy is passed, so this fails if protect() ever starts to mix some in. The flag
    // makes the call fail where it would otherwise show a prompt.
    QVERIFY(CryptUnprotectData(&input, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &output));
    // The bytes are copied before LocalFree releases the system's buffer, which the caller owns.
    const QByteArray clear(reinterpret_cast<const char *>(output.pbData), int(output.cbData));
    LocalFree(output.pbData);
    QCOMPARE(clear, QByteArray("demo-password"));
}

void TestSecretStoreWin::freshBlobEachTime()
{
    const auto first = SecretStore::protect("same");
    const auto second = SecretStore::protect("same");
    QVERIFY(first && second);
    // Equal secrets give different stored text, so two stored values can't be compared to learn
    // whether the secrets are the same.
    QVERIFY(*first != *second);
}

void TestSecretStoreWin::isProtected_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("isProtected");
    QTest::newRow("blob") << "dpapi1:AAAA" << true;
    // Only the prefix counts here, not what follows it: isProtected() accepts this value, while
    // unprotect() refuses the same one in damagedValue().
    QTest::newRow("prefix only") << "dpapi1:" << true;
    QTest::newRow("clear text") << "hunter2" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("no colon") << "dpapi1" << false;
    QTest::newRow("other case") << "DPAPI1:AAAA" << false;
    QTest::newRow("prefix later") << " dpapi1:AAAA" << false;
}

void TestSecretStoreWin::isProtected()
{
    QFETCH(QString, stored);
    QFETCH(bool, isProtected);
    QCOMPARE(SecretStore::isProtected(stored.toStdString()), isProtected);
}

// Every value that is not one this code wrote for this user is refused: a
// damaged blob, damaged text around it, another scheme's prefix.
void TestSecretStoreWin::damagedValue_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("flipped byte") << "flip";
    QTest::newRow("blob cut by a byte") << "truncate";
    QTest::newRow("text cut by a character") << "cut character";
    QTest::newRow("text cut to the first group") << "first group";
    QTest::newRow("base64 appended") << "append";
    QTest::newRow("not base64") << "garbage";
    QTest::newRow("blank inside") << "blank";
    QTest::newRow("bad padding") << "padding";
    QTest::newRow("base64, not a blob") << "not a blob";
    QTest::newRow("prefix only") << "prefix";
    QTest::newRow("other scheme's prefix") << "other scheme";
    QTest::newRow("prefix in upper case") << "upper case";
    QTest::newRow("prefix without colon") << "no colon";
    QTest::newRow("clear text") << "clear";
}

void TestSecretStoreWin::damagedValue()
{
    QFETCH(QString, damage);
    const auto stored = SecretStore::protect("demo-password");
    QVERIFY(stored);
    const std::string body = stored->substr(7);
    QByteArray blob = QByteArray::fromBase64(QByteArray::fromStdString(body));
    QVERIFY(!blob.isEmpty());

    std::string value;
    if (damage == QLatin1String("flip")) {
        // Flipping the lowest bit of the last byte keeps the length and the base64 valid, so the
        // refusal has to come from the blob's own integrity check.
        blob[blob.size() - 1] = char(blob.at(blob.size() - 1) ^ 0x01);
        value = "dpapi1:" + blob.toBase64().toStdString();
    } else if (damage == QLatin1String("truncate")) {
        // Encoded again after the cut, so the text is well formed and only the blob is one byte
        // short.
        value = "dpapi1:" + blob.left(blob.size() - 1).toBase64().toStdString();
    } else if (damage == QLatin1String("cut character")) {
        // Base64 comes in groups of four, so one character less leaves an incomplete last group.
        value = stored->substr(0, stored->size() - 1);
    } else if (damage == QLatin1String("first group")) {
        // Four characters are valid base64 for at most three bytes, far too few for a blob.
        value = "dpapi1:" + body.substr(0, 4);
    } else if (damage == QLatin1String("append")) {
        // "QUJD" is itself valid base64 for "ABC", so what is tested is extra data after a
        // complete value.
        value = *stored + "QUJD";
    } else if (damage == QLatin1String("garbage")) {
        value = "dpapi1:%%not base64%%";
    } else if (damage == QLatin1String("blank")) {
        // The blank falls between two whole groups. A lenient decoder, as QByteArray::fromBase64
        // is by default, would skip it and still find the intact blob.
        value = "dpapi1:" + body.substr(0, 8) + " " + body.substr(8);
    } else if (damage == QLatin1String("padding")) {
        value = "dpapi1:" + blob.toBase64().toStdString() + "====";
    } else if (damage == QLatin1String("not a blob")) {
        // The text is 24 bytes long and encodes to 32 characters without padding: faultless base64
        // that holds no blob.
        value = "dpapi1:" + QByteArray("Garbage in, garbage out.").toBase64().toStdString();
    } else if (damage == QLatin1String("prefix")) {
        value = "dpapi1:";
    } else if (damage == QLatin1String("other scheme")) {
        // The body is untouched here and in the next two cases, so the prefix alone must cause the
        // refusal.
        value = "sbox1:" + body;
    } else if (damage == QLatin1String("upper case")) {
        value = "DPAPI1:" + body;
    } else if (damage == QLatin1String("no colon")) {
        value = "dpapi1" + body;
    } else {
        // A new row without a branch of its own ends up here and fails, instead of passing as
        // clear text.
        QCOMPARE(damage, QStringLiteral("clear"));
        value = "demo-password";
    }
    QVERIFY(!SecretStore::unprotect(value));
}

QTEST_GUILESS_MAIN(TestSecretStoreWin)
#include "tst_secretstore_win.moc"
