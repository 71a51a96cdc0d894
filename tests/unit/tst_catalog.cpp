/*
 * Walks Catalog::entries twice, once as a whole for the keys and once as a data row for every pair
 * of key and language, then holds Catalog::lookup() against fixed rows. The list of languages
 * below is both the expected value for the catalog's own list and the source of those rows. The
 * tests build their tables afresh, so none depends on another having run.
 */
#include "i18n/catalog.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>

// The catalog's table is the one source of its texts; this checks what a
// table of texts can get wrong (a key twice, a language without a key, an
// empty or untranslated text, a placeholder lost in translation) and the
// lookup rules, with the exact wording of a few texts. The window tests
// compare the texts where the window shows them.
class TestCatalog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keysOnceAndInEveryLanguage();
    void everyText_data();
    void everyText();
    void lookup_data();
    void lookup();
};

// The order counts: it is compared index by index with Catalog::languages, so a language added
// there must be added here at the same place.
static const QStringList languages{"en_US", "zh_CN", "zh_TW", "ja_JP"};

void TestCatalog::keysOnceAndInEveryLanguage()
{
    QStringList keys;
    QSet<QString> seen;
    // "network_error" fits this form; "Login" and "2nd_try" do not.
    static const QRegularExpression keyForm(QStringLiteral("^[a-z][a-z0-9_]*$"));
    for (const Catalog::Entry &entry : Catalog::entries) {
        const QString key = QString::fromUtf8(entry.key);
        QVERIFY2(keyForm.match(key).hasMatch(), entry.key);
        // Duplicates are looked for in the raw entries, before build() turns them into a table
        // looked up by key.
        QVERIFY2(!seen.contains(key), entry.key);
        seen.insert(key);
        keys.append(key);
    }
    // The sizes are compared first because a failure returns here, which keeps the index into the
    // local list below in range.
    QCOMPARE(Catalog::languages.size(), std::size_t(languages.size()));
    for (std::size_t i = 0; i < Catalog::languages.size(); ++i)
        QCOMPARE(QString::fromUtf8(Catalog::languages[i]), languages[int(i)]);

    const Catalog::Table catalog = Catalog::build();
    // String lists compare in order, so the expected keys and languages are sorted before they are
    // held against keys(); the languages become en_US, ja_JP, zh_CN, zh_TW.
    keys.sort();
    QStringList sortedLanguages = languages;
    sortedLanguages.sort();
    QCOMPARE(catalog.keys(), sortedLanguages);
    for (const QString &language : languages)
        QCOMPARE(catalog.value(language).keys(), keys);
}

void TestCatalog::everyText_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("language");
    for (const Catalog::Entry &entry : Catalog::entries) {
        for (const QString &language : languages)
            QTest::addRow("%s %s", entry.key, qPrintable(language)) << QString::fromUtf8(entry.key) << language;
    }
}

// Each text is there, without stray blanks or control characters, in the
// language's own words (never the English text) and with the English text's
// placeholders.
void TestCatalog::everyText()
{
    QFETCH(QString, key);
    QFETCH(QString, language);
    const Catalog::Table catalog = Catalog::build();
    const QString text = Catalog::lookup(catalog, language, key);
    const QString english = Catalog::lookup(catalog, QStringLiteral("en_US"), key);
    // lookup() gives the key back when it finds no entry, so an empty result means an empty text;
    // a key missing from a language is caught by keysOnceAndInEveryLanguage().
    QVERIFY(!text.isEmpty());
    QCOMPARE(text.trimmed(), text);
    // Line breaks and tabs are control characters too and fail here. The replacement character is
    // what decoding leaves for bytes that are not valid UTF-8.
    for (const QChar c : text)
        QVERIFY2(c.category() != QChar::Other_Control && c != QChar::ReplacementCharacter, qPrintable(text));
    if (language != QLatin1String("en_US"))
        QVERIFY2(text != english, qPrintable(text));

    static const QRegularExpression placeholder(QStringLiteral("%\\d+"));
    const auto placeholders = [](const QString &value) {
        QStringList found;
        for (auto it = placeholder.globalMatch(value); it.hasNext();)
            found.append(it.next().captured());
        // Sorting lets a translation change the order: "%2: %1" matches "%1 of %2". Repeats stay
        // in the list, so "%1 %1" does not match a single "%1".
        found.sort();
        return found;
    };
    QCOMPARE(placeholders(text), placeholders(english));
}

void TestCatalog::lookup_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");

    QTest::newRow("english title") << "en_US"
                                   << "title"
                                   << "VDI Login";
    QTest::newRow("traditional title") << "zh_TW"
                                       << "title"
                                       << "VDI 登入";
    QTest::newRow("japanese title") << "ja_JP"
                                    << "title"
                                    << "VDI ログイン";
    QTest::newRow("japanese login") << "ja_JP"
                                    << "login"
                                    << "ログイン";
    QTest::newRow("full-width punctuation") << "zh_CN"
                                            << "network_error"
                                            << "网络错误，请检查服务器地址";
    QTest::newRow("example domain") << "en_US"
                                    << "invalid_server_format"
                                    << "Invalid server address format. Please enter domain or IP (e.g., "
                                       "vdi.example.com or 192.168.1.60)";
    QTest::newRow("keys are case-sensitive") << "ja_JP"
                                             << "Login"
                                             << "Login";
    QTest::newRow("missing key gives the key") << "zh_CN"
                                               << "no_such_key"
                                               << "no_such_key";
    QTest::newRow("empty key") << "en_US"
                               << ""
                               << "";
    // There is no fallback to another language: even a key that en_US has comes back as it is.
    QTest::newRow("unknown language gives the key, not English") << "fr_FR"
                                                                 << "login"
                                                                 << "login";
    QTest::newRow("empty language") << ""
                                    << "title"
                                    << "title";
}

void TestCatalog::lookup()
{
    QFETCH(QString, language);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    QCOMPARE(Catalog::lookup(Catalog::build(), language, key), expected);
    // An empty table knows no language, so every row gets its key back here, whatever it expects
    // of the full catalog.
    QCOMPARE(Catalog::lookup(Catalog::Table(), language, key), key);
}

QTEST_APPLESS_MAIN(TestCatalog)
#include "tst_catalog.moc"
