#include "i18n/catalog.h"

#include <QFile>
#include <QTest>

// The catalog against an independent copy of its texts (catalog-texts.tsv,
// typed apart from the program's table), and the lookup rules.
class TestCatalog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void everyText_data();
    void everyText();
    void sameKeysInSameOrder();
    void lookup_data();
    void lookup();

private:
    QList<QStringList> expected; // key, then the text in each language
};

static const QStringList languages{"en_US", "zh_CN", "zh_TW", "ja_JP"};

void TestCatalog::initTestCase()
{
    QFile file(QStringLiteral(VDI_CATALOG_TEXTS));
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList fields = line.split(QLatin1Char('\t'));
        QVERIFY2(fields.size() == 1 + languages.size(), qPrintable(line));
        expected.append(fields);
    }
    QCOMPARE(expected.size(), 57);
}

void TestCatalog::everyText_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");
    for (const QStringList &row : std::as_const(expected)) {
        for (int i = 0; i < languages.size(); ++i)
            QTest::addRow("%s %s", qPrintable(languages[i]), qPrintable(row[0]))
                << languages[i] << row[0] << row[i + 1];
    }
}

void TestCatalog::everyText()
{
    QFETCH(QString, language);
    QFETCH(QString, key);
    QFETCH(QString, text);
    QCOMPARE(Catalog::lookup(Catalog::build(), language, key), text);
}

// No language holds a key more or less than the list, and the table lists
// the keys in the order they are inserted.
void TestCatalog::sameKeysInSameOrder()
{
    QStringList keys;
    for (const QStringList &row : std::as_const(expected))
        keys.append(row[0]);

    QStringList tableKeys;
    for (const Catalog::Entry &entry : Catalog::entries)
        tableKeys.append(QString::fromUtf8(entry.key));
    QCOMPARE(tableKeys, keys);

    const Catalog::Table catalog = Catalog::build();
    QStringList sortedKeys = keys;
    sortedKeys.sort();
    QStringList sortedLanguages = languages;
    sortedLanguages.sort();
    QCOMPARE(catalog.keys(), sortedLanguages);
    for (const QString &language : languages)
        QCOMPARE(catalog.value(language).keys(), sortedKeys);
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
    QCOMPARE(Catalog::lookup(Catalog::Table(), language, key), key);
}

QTEST_APPLESS_MAIN(TestCatalog)
#include "tst_catalog.moc"
