/*
 * Checks the helpers that turn the server address a user typed into the URLs and paths the client
 * requests. For the data-driven tests, the slot ending in _data fills a table of named columns,
 * and Qt Test then runs the slot of the same name once per row, where QFETCH reads the columns
 * back. The validation test also passes each accepted address to the URL builder, which holds the
 * two helpers to the same host and port. The last tests check that a value put into a path stays
 * one segment of it. Nothing here needs an event loop or an application object.
 */
#include "common/serveraddress.h"

#include <QTest>
#include <QUrl>

class TestServerAddress : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void apiUrl_data();
    void apiUrl();
    void validate_data();
    void validate();
    void pathSegment_data();
    void pathSegment();
    void dotSegments();
    void machinePathKeepsTheIdOneSegment();
};

// Column names and the types streamed into each row have to match the QFETCH lines of apiUrl(); Qt
// Test checks both at run time, not the compiler.
void TestServerAddress::apiUrl_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");

    // The default port is written out: an address without one gives ":443" in the URL rather than
    // leaving it implied by https.
    QTest::newRow("plain address") << "10.1.2.3"
                                   << "api/v1/auth/health"
                                   << "https://10.1.2.3:443/api/v1/auth/health";
    QTest::newRow("leading slash") << "10.1.2.3"
                                   << "/api/v1/auth/login"
                                   << "https://10.1.2.3:443/api/v1/auth/login";
    QTest::newRow("no leading slash") << "10.1.2.3"
                                      << "api/v1/auth/login"
                                      << "https://10.1.2.3:443/api/v1/auth/login";
    QTest::newRow("port") << "10.1.2.3:844"
                          << "api/v1/auth/health"
                          << "https://10.1.2.3:844/api/v1/auth/health";
    // Only the scheme is replaced. A typed port survives the change, so in the next row http on
    // port 800 becomes https on port 800, not 443.
    QTest::newRow("http becomes https") << "http://10.1.2.3"
                                        << "x"
                                        << "https://10.1.2.3:443/x";
    QTest::newRow("http with port") << "http://10.1.2.3:800"
                                    << "/api/v1/vm/7/rdp"
                                    << "https://10.1.2.3:800/api/v1/vm/7/rdp";
    QTest::newRow("path dropped") << "10.1.2.3/portal"
                                  << "api/v1/auth/health"
                                  << "https://10.1.2.3:443/api/v1/auth/health";
    QTest::newRow("blanks trimmed") << "  vdi.example.com  "
                                    << "a"
                                    << "https://vdi.example.com:443/a";
    QTest::newRow("user info, query and fragment dropped") << "https://user:pw@vdi.example.com:9443/p?q=1#f"
                                                           << "a"
                                                           << "https://vdi.example.com:9443/a";
    QTest::newRow("ipv6 keeps its brackets") << "[::1]:8443"
                                             << "a"
                                             << "https://[::1]:8443/a";
    // The capital M is lowered as part of the conversion, and the ü moves into the punycode
    // suffix.
    QTest::newRow("idn in its ascii form") << "M\u00fcnchen.de"
                                           << "a"
                                           << "https://xn--mnchen-3ya.de:443/a";
    // The port of an unreadable address is never repeated nor swapped for 443
    // on the typed host.
    QTest::newRow("port out of range: no host") << "10.1.2.3:99999"
                                                << "a"
                                                << "https://:443/a";
    // A DNS label holds at most 63 characters, so 64 make the address unreadable. The typed 8443
    // goes with the host, and the URL is the same as in the row above.
    QTest::newRow("label over 63 characters: no host") << "a." + QString(64, 'b') + ":8443"
                                                       << "a"
                                                       << "https://:443/a";
}

void TestServerAddress::apiUrl()
{
    QFETCH(QString, server);
    QFETCH(QString, path);
    QFETCH(QString, expected);
    // The raw text goes in without normaliseServerAddress() before it, so trimming and dropping
    // user info, path and query are the URL builder's own work.
    QCOMPARE(apiUrlFor(server, path), expected);
}

// Rows marked false repeat the address as the result: a refusal leaves the caller's string as it
// was. Accepted rows come back trimmed and with a port, but in the letter case typed.
void TestServerAddress::validate_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("result");

    QTest::newRow("ip with blanks") << " 10.1.2.3 " << true << "10.1.2.3:443";
    QTest::newRow("ip with port") << "10.1.2.3:844" << true << "10.1.2.3:844";
    QTest::newRow("highest port") << "10.1.2.3:65535" << true << "10.1.2.3:65535";
    QTest::newRow("zero octets") << "0.0.0.0:1" << true << "0.0.0.0:1";
    QTest::newRow("canonical punycode") << "xn--mnchen-3ya.de" << true << "xn--mnchen-3ya.de:443";
    QTest::newRow("hyphens inside a label") << "ab--cd.example.com" << true << "ab--cd.example.com:443";
    // The longest label DNS allows; the row with 64 characters further down fixes the other side
    // of the limit.
    QTest::newRow("label of 63 characters") << QString(63, 'a') + ".com" << true << QString(63, 'a') + ".com:443";
    QTest::newRow("port above 65535") << "10.1.2.3:99999" << false << "10.1.2.3:99999";
    // A parser that reads a leading zero as octal takes 010 for 8, another takes it for 10, so one
    // text could name two hosts.
    QTest::newRow("octal octet") << "010.1.2.3" << false << "010.1.2.3";
    QTest::newRow("octal octet with port") << "10.1.2.03:443" << false << "10.1.2.03:443";
    QTest::newRow("user info naming another host") << "127.0.0.1\\@10.9.9.9:443" << false << "127.0.0.1\\@10.9.9.9:443";
    QTest::newRow("non-canonical punycode") << "xn--vj.cl" << false << "xn--vj.cl";
    QTest::newRow("final label over 63 characters")
        << "a." + QString(64, 'b') + ":443" << false << "a." + QString(64, 'b') + ":443";
    QTest::newRow("domain") << "vdi.example.com" << true << "vdi.example.com:443";
    QTest::newRow("domain with port") << "vdi.example.com:8443" << true << "vdi.example.com:8443";
    QTest::newRow("upper-case domain") << "VDI.Example.COM" << true << "VDI.Example.COM:443";
    QTest::newRow("six-digit port") << "10.1.2.3:123456" << false << "10.1.2.3:123456";
    QTest::newRow("octet out of range") << "256.1.1.1" << false << "256.1.1.1";
    QTest::newRow("trailing slash") << "10.1.2.3/" << false << "10.1.2.3/";
    QTest::newRow("name without a dot") << "localhost" << false << "localhost";
    QTest::newRow("scheme") << "http://10.1.2.3" << false << "http://10.1.2.3";
    QTest::newRow("scheme inside") << "vdi.example.com://x" << false << "vdi.example.com://x";
    QTest::newRow("label starting with a hyphen") << "-vdi.example.com" << false << "-vdi.example.com";
    QTest::newRow("numeric last label") << "vdi.example.123" << false << "vdi.example.123";
    // The URL builder formats a bracketed IPv6 host, as the table above shows, yet validation
    // refuses it: the two functions do not accept the same set of addresses.
    QTest::newRow("ipv6") << "[::1]:443" << false << "[::1]:443";
    QTest::newRow("empty") << "" << false << "";
}

void TestServerAddress::validate()
{
    QFETCH(QString, address);
    QFETCH(bool, valid);
    QFETCH(QString, result);
    // normaliseServerAddress() rewrites its argument, so it gets a copy; the typed text is needed
    // again for the URL below.
    QString value = address;
    QCOMPARE(normaliseServerAddress(value), valid);
    QCOMPARE(value, result);
    if (!valid)
        return;
    // The URL built from what the user typed names the normalised host and
    // port, and nothing else.
    const qsizetype colon = result.lastIndexOf(':');
    // StrictMode reports characters that QUrl would otherwise quietly correct, so isValid() judges
    // the string as it was built.
    const QUrl url(apiUrlFor(address, "api"), QUrl::StrictMode);
    QVERIFY(url.isValid());
    QCOMPARE(url.scheme(), "https");
    // Validation keeps the typed case while QUrl lowers the host: "VDI.Example.COM:443" has to
    // match "vdi.example.com".
    QCOMPARE(url.host(QUrl::FullyEncoded), result.left(colon).toLower());
    // port() is -1 when a URL names no port, so this also shows that 443 is written out.
    QCOMPARE(url.port(), result.mid(colon + 1).toInt());
    QVERIFY(url.userInfo().isEmpty());
}

// Letters, digits and - . _ ~ stay as they are; other characters become one %XX per UTF-8 byte, so
// ü, the bytes C3 BC, gives "%C3%BC".
void TestServerAddress::pathSegment_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("segment");

    QTest::newRow("plain name") << "alice.smith-01_x~"
                                << "alice.smith-01_x~";
    QTest::newRow("slash") << "a/b"
                           << "a%2Fb";
    QTest::newRow("query and fragment") << "a?b#c"
                                        << "a%3Fb%23c";
    QTest::newRow("percent") << "100%"
                             << "100%25";
    QTest::newRow("dots inside a name") << "a..b"
                                        << "a..b";
    QTest::newRow("non-ASCII") << "ü"
                               << "%C3%BC";
}

void TestServerAddress::pathSegment()
{
    QFETCH(QString, value);
    QFETCH(QString, segment);
    // The leading :: picks the free function; without it the name would find this class's own
    // slot.
    QCOMPARE(::pathSegment(value), segment);
    QVERIFY(!isDotSegment(value));
}

// Only a segment that is exactly one or two dots counts, because those are the ones removed when a
// URL is resolved.
void TestServerAddress::dotSegments()
{
    QVERIFY(isDotSegment("."));
    QVERIFY(isDotSegment(".."));
    QVERIFY(!isDotSegment("..."));
    QVERIFY(!isDotSegment(""));
}

void TestServerAddress::machinePathKeepsTheIdOneSegment()
{
    QCOMPARE(machinePath("42", QLatin1String("currentstatus")), QString("api/v1/vm/42/currentstatus"));
    // Unencoded, "4/../7" would resolve to machine 7. With its slashes as %2F it stays one
    // segment, and the dots inside it no longer stand alone.
    QCOMPARE(machinePath("4/../7", QLatin1String("rdp")), QString("api/v1/vm/4%2F..%2F7/rdp"));
}

QTEST_APPLESS_MAIN(TestServerAddress)
#include "tst_serveraddress.moc"
