/*
 * Checks logText(), which turns text from outside into one readable piece of a log line. One table
 * covers the escapes, the other the cut and the note that follows it. Both tests run the rows
 * through the QByteArray and the QString overload, which must agree except that the note counts
 * bytes for one and characters for the other.
 */
#include "app/logging.h"

#include <QTest>

// Server text on its way into a debug line: every control character
// visible as an escape, and a long text cut.
class TestLogText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void escapes_data();
    void escapes();
    void cut_data();
    void cut();
};

void TestLogText::escapes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("logged");

    QTest::newRow("plain") << "Heartbeat ok {\"code\":0}"
                           << "Heartbeat ok {\"code\":0}";
    QTest::newRow("forged line") << "x\nHeartbeat successful"
                                 << "x\\nHeartbeat successful";
    QTest::newRow("carriage return and tab") << "a\r\tb"
                                             << "a\\r\\tb";
    // The input is a backslash and an "n", not a line feed. Doubling the backslash keeps it apart
    // from the escape of a real line feed.
    QTest::newRow("backslash stays readable") << "a\\nb"
                                              << "a\\\\nb";
    QTest::newRow("NUL") << QStringLiteral("a") + QChar(0) + QStringLiteral("b") << "a\\x00b";
    QTest::newRow("terminal escape") << "\x1b[2J\x1b[31mred"
                                     << "\\x1b[2J\\x1b[31mred";
    QTest::newRow("DEL and C1") << QStringLiteral("a\x7f") + QChar(0x85) << "a\\x7f\\u0085";
    QTest::newRow("line separators") << QStringLiteral("a\u2028b\u2029c") << "a\\u2028b\\u2029c";
    QTest::newRow("direction override") << QStringLiteral("a\u202eb") << "a\\u202eb";
    // Every character that reorders a line or hides in it, whole classes.
    QTest::newRow("bidi marks") << QStringLiteral("\u061c\u200e\u200f") << "\\u061c\\u200e\\u200f";
    QTest::newRow("embeddings and isolates") << QStringLiteral("\u202a\u202b\u202c\u202d\u2066\u2067\u2068\u2069")
                                             << "\\u202a\\u202b\\u202c\\u202d\\u2066\\u2067\\u2068\\u2069";
    QTest::newRow("zero-width") << QStringLiteral("a\u200b\u200c\u200d\u2060\ufeffb")
                                << "a\\u200b\\u200c\\u200d\\u2060\\ufeffb";
    QTest::newRow("other format characters")
        << QStringLiteral("\u00ad\u0600\u180e\u2062\u206f\ufff9") << "\\u00ad\\u0600\\u180e\\u2062\\u206f\\ufff9";
    // One character outside the first plane is two UTF-16 units, yet gives one escape with eight
    // digits, not two surrogate escapes.
    QTest::newRow("tag characters, outside the first plane")
        << QString::fromUcs4(U"x\U000e0041\U000e007f") << "x\\U000e0041\\U000e007f";
    // The "a" between the halves keeps them from joining into a valid pair.
    QTest::newRow("lone surrogates") << QString(QChar(0xd800)) + QStringLiteral("a") + QChar(0xdc00)
                                     << "\\ud800a\\udc00";
    // A valid surrogate pair is judged as one character, so it is not escaped like the lone halves
    // above.
    QTest::newRow("emoji stays") << QString::fromUcs4(U"\U0001f600 ok") << QString::fromUcs4(U"\U0001f600 ok");
    QTest::newRow("other scripts stay") << QStringLiteral("\u865a\u62df\u673a \u00e9")
                                        << QStringLiteral("\u865a\u62df\u673a \u00e9");
}

void TestLogText::escapes()
{
    QFETCH(QString, text);
    QFETCH(QString, logged);
    QCOMPARE(logText(text), logged);
    // A lone surrogate has no UTF-8 form.
    if (text.isValidUtf16())
        QCOMPARE(logText(text.toUtf8()), logged);
}

void TestLogText::cut_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("maxChars");
    QTest::addColumn<QString>("logged");

    QTest::newRow("at the limit") << QByteArray(5, 'a') << 5 << "aaaaa";
    // The note gives the size of the whole input, not of the part left out.
    QTest::newRow("past the limit") << QByteArray(6, 'a') << 5 << "aaaaa... (cut, 6 bytes in all)";
    QTest::newRow("megabytes") << QByteArray(8 * 1024 * 1024, 'a') << 3 << "aaa... (cut, 8388608 bytes in all)";
    // The limit counts characters of the input: two line feeds are kept and take four characters
    // in the log.
    QTest::newRow("escapes count once") << QByteArray("\n\n\n\n") << 2 << "\\n\\n... (cut, 4 bytes in all)";
    // Three characters of three bytes each: the limit of 2 keeps two whole characters, while the
    // note counts all 9 bytes.
    QTest::newRow("multi-byte characters") << QByteArray("\xe8\x99\x9a\xe8\x99\x9a\xe8\x99\x9a") << 2
                                           << QStringLiteral("\u865a\u865a... (cut, 9 bytes in all)");
}

void TestLogText::cut()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, maxChars);
    QFETCH(QString, logged);
    QCOMPARE(logText(bytes, maxChars), logged);
    // Leaves out the row of megabytes. For the others the expected note is rewritten from bytes to
    // characters, for example "9 bytes" to "3 characters". The number is replaced wherever it
    // stands, so the kept text of a row must not hold the same digits.
    if (bytes.size() < 100)
        QCOMPARE(logText(QString::fromUtf8(bytes), maxChars),
                 QString(logged)
                     .replace(QLatin1String("bytes"), QLatin1String("characters"))
                     .replace(QString::number(bytes.size()), QString::number(QString::fromUtf8(bytes).size())));
}

QTEST_GUILESS_MAIN(TestLogText)
#include "tst_logtext.moc"
