#include "i18n/catalog.h"

#include <QSet>
#include <QTest>

class TestCatalog : public QObject
{
    Q_OBJECT

private slots:
    void invariants();
    void lookup_data();
    void lookup();
    void lookupLeavesCatalogUnchanged();
};

void TestCatalog::invariants()
{
    const Catalog::Table catalog = Catalog::build();
    QCOMPARE(catalog.keys(), (QStringList{"en_US", "ja_JP", "zh_CN", "zh_TW"}));

    const QStringList englishKeys = catalog.value("en_US").keys();
    QCOMPARE(englishKeys.size(), 54);
    for (auto language = catalog.cbegin(); language != catalog.cend(); ++language) {
        QCOMPARE(language->keys(), englishKeys);
        for (auto entry = language->cbegin(); entry != language->cend(); ++entry)
            QVERIFY2(!entry->isEmpty(), qPrintable(language.key() + "/" + entry.key()));
    }

    // No key is listed twice in the table (a duplicate would silently shrink a language).
    QSet<QString> keys;
    for (const Catalog::Entry &entry : Catalog::entries)
        keys.insert(QString::fromLatin1(entry.key));
    QCOMPARE(keys.size(), int(Catalog::keyCount));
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

void TestCatalog::lookupLeavesCatalogUnchanged()
{
    const Catalog::Table catalog = Catalog::build();
    const Catalog::Table copy = catalog;
    Catalog::lookup(catalog, "xx_XX", "missing");
    Catalog::lookup(catalog, "en_US", "missing");
    QCOMPARE(catalog, copy);
}

QTEST_APPLESS_MAIN(TestCatalog)
#include "tst_catalog.moc"
