#include "i18n/clienttexts.h"
#include "rdpclient/outcome.h"
#include "rdpclient/rdpcopy.h"
#include "rdpclient/serveroptions.h"

#include <QStringDecoder>
#include <QTest>

// The remote-desktop launcher's decisions: which of the server's arguments
// and RDP file settings reach FreeRDP, and what FreeRDP's end means.
class TestRdpClient : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void serverOptions_data();
    void serverOptions();
    void passwordNeverAnArgument_data();
    void passwordNeverAnArgument();
    void fingerprint_data();
    void fingerprint();
    void tlsFloor_data();
    void tlsFloor();
    void cleaning_data();
    void cleaning();
    void encodings_data();
    void encodings();
    void outcome_data();
    void outcome();
    void everyMessageInEveryLanguage();
};

namespace {

const QString rdpPath = QStringLiteral("/home/u/.local/share/vdi-client/template.rdp");
const QString sha = QStringLiteral("sha256:") + QString(64, QLatin1Char('a'));
const QString shaPinned = QStringLiteral("sha256:") + QStringList(32, QStringLiteral("AA")).join(QLatin1Char(':'));

ServerOptions read(const QStringList &arguments)
{
    return readServerOptions(arguments, [](const QString &path) { return path == rdpPath; });
}

} // namespace

void TestRdpClient::serverOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("rdpFile");
    QTest::addColumn<QStringList>("passed");
    QTest::addColumn<QStringList>("dropped");

    QTest::newRow("the file alone") << QStringList{rdpPath} << rdpPath << QStringList{} << QStringList{};
    QTest::newRow("the window's shape: /v: /p: and the file")
        << QStringList{"/v:10.20.0.5:3390", "/p:secret", rdpPath} << rdpPath
        << QStringList{"/v:10.20.0.5", "/port:3390"} << QStringList{};
    QTest::newRow("a domain name without port")
        << QStringList{"/v:vm1.example.org"} << "" << QStringList{"/v:vm1.example.org"} << QStringList{};
    QTest::newRow("/port: wins over the port of /v:") << QStringList{"/port:4000", "/v:10.0.0.1:3390"} << ""
                                                      << QStringList{"/v:10.0.0.1", "/port:4000"} << QStringList{};
    QTest::newRow("every allowed option")
        << QStringList{"/u:alice",      "/d:WORK", "/f",     "/multimon", "/span", "/dynamic-resolution",
                       "/smart-sizing", "/w:1280", "/h:720", "/size:80%"}
        << "" << QStringList{"/u:alice",      "/d:WORK", "/f",     "/multimon", "/span", "/dynamic-resolution",
                             "/smart-sizing", "/w:1280", "/h:720", "/size:80%"}
        << QStringList{};
    QTest::newRow("a later option replaces an earlier one")
        << QStringList{"/u:alice", "/u:bob", "/size:800x600", "/size:1024x768"} << ""
        << QStringList{"/u:bob", "/size:1024x768"} << QStringList{};
    QTest::newRow("options that open the user's machine")
        << QStringList{"/drive:home,/", "+drives", "/usb:auto", "/smartcard", "/printer", "/serial", "/parallel"} << ""
        << QStringList{}
        << QStringList{"/drive",   "(an argument that is not an option)", "/usb", "/smartcard", "/printer", "/serial",
                       "/parallel"};
    QTest::newRow("options that weaken the checks or reach another host")
        << QStringList{"/cert:ignore",
                       "/cert-ignore",
                       "/sec:rdp",
                       "/g:gw.example.org",
                       "/gateway:g:gw.example.org",
                       "/kdc-proxy-url:x",
                       "/proxy:http://p.example.org",
                       "/exec:sh",
                       "/shell:sh",
                       "/app:x"}
        << "" << QStringList{} << QStringList{"/cert",          "/cert-ignore", "/sec",  "/g",     "/gateway",
                                              "/kdc-proxy-url", "/proxy",       "/exec", "/shell", "/app"};
    QTest::newRow("options that lower the TLS floor")
        << QStringList{"/tls-seclevel:0", "/tls:seclevel:0", "/tls-ciphers:ALL:@SECLEVEL=0", "/tls:ciphers:ALL"} << ""
        << QStringList{} << QStringList{"/tls-seclevel", "/tls", "/tls-ciphers", "/tls"};
    QTest::newRow("hosts the window's address check refuses")
        << QStringList{"/v:vm-101",           "/v:010.0.0.1",
                       "/v:10.0.0.1:70000",   "/v:[::1]",
                       "/v:10.0.0.1:0",       "/v:https://vm.example.org",
                       "/v:vm.example.org/x", "/v: vm.example.org",
                       "/v:a b.example.org"}
        << "" << QStringList{} << QStringList(9, QStringLiteral("/v"));
    QTest::newRow("numbers out of range or not numbers")
        << QStringList{"/port:0", "/port:65536", "/port:x",  "/w:0",       "/h:100000",
                       "/w:-5",   "/size:9x9",   "/size:0%", "/size:101%", "/size:big"}
        << "" << QStringList{}
        << QStringList{"/port", "/port", "/port", "/w", "/h", "/w", "/size", "/size", "/size", "/size"};
    QTest::newRow("a flag with a value, a valued option without one")
        << QStringList{"/f:yes", "/u", "/u:", "/d:"} << "" << QStringList{} << QStringList{"/f", "/u", "/u", "/d"};
    QTest::newRow("control characters in a value") << QStringList{"/u:alice\nbob", QStringLiteral("/d:W\u202EORK")}
                                                   << "" << QStringList{} << QStringList{"/u", "/d"};
    QTest::newRow("names are case-sensitive")
        << QStringList{"/V:10.0.0.1", "/U:alice"} << "" << QStringList{} << QStringList{"/V", "/U"};
    QTest::newRow("a file that does not exist, a second file, a bare word")
        << QStringList{"/tmp/other.rdp", rdpPath, rdpPath, "connect"} << rdpPath << QStringList{}
        << QStringList{"/tmp/other.rdp", "(a second RDP file)", "(an argument that is not an option)"};
    QTest::newRow("a long name is cut") << QStringList{"/" + QString(60, QLatin1Char('x')) + ":secret"} << ""
                                        << QStringList{} << QStringList{"/" + QString(39, QLatin1Char('x')) + "..."};
}

void TestRdpClient::serverOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, rdpFile);
    QFETCH(QStringList, passed);
    QFETCH(QStringList, dropped);

    const ServerOptions options = read(arguments);
    QCOMPARE(options.rdpFile, rdpFile);
    QCOMPARE(options.arguments, passed);
    QCOMPARE(options.dropped, dropped);
    // A dropped argument is named, its value never shows.
    for (const QString &name : options.dropped)
        QVERIFY2(!name.contains(QLatin1String("secret")) && !name.contains(QLatin1String("example")), qPrintable(name));
}

void TestRdpClient::passwordNeverAnArgument_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("hasPassword");
    QTest::addColumn<QString>("password");

    QTest::newRow("none") << QStringList{rdpPath} << false << "";
    QTest::newRow("given") << QStringList{"/p:pa ss:word", rdpPath} << true << "pa ss:word";
    QTest::newRow("empty counts as given") << QStringList{"/p:"} << true << "";
    QTest::newRow("the last one") << QStringList{"/p:first", "/p:second"} << true << "second";
}

void TestRdpClient::passwordNeverAnArgument()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, hasPassword);
    QFETCH(QString, password);

    const ServerOptions options = read(arguments);
    QCOMPARE(options.hasPassword, hasPassword);
    QCOMPARE(options.password, password);
    for (const QString &argument : options.arguments)
        QVERIFY2(!argument.startsWith(QLatin1String("/p")), qPrintable(argument));
    QVERIFY(options.dropped.isEmpty());
}

void TestRdpClient::fingerprint_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("pinned"); // empty: dropped

    const QString upperPairs = QStringList(32, QStringLiteral("AA")).join(QLatin1Char(':'));
    QTest::newRow("plain hex") << "/cert:fingerprint:" + sha << shaPinned;
    QTest::newRow("pairs with colons") << "/cert:fingerprint:sha256:" + upperPairs << shaPinned;
    QTest::newRow("hash name in capitals") << "/cert:fingerprint:SHA256:" + QString(64, QLatin1Char('a')) << shaPinned;
    QTest::newRow("sha512") << "/cert:fingerprint:sha512:" + QString(128, QLatin1Char('0'))
                            << "sha512:" + QStringList(64, QStringLiteral("00")).join(QLatin1Char(':'));
    QTest::newRow("too short") << "/cert:fingerprint:sha256:" + QString(62, QLatin1Char('a')) << "";
    QTest::newRow("not hex") << "/cert:fingerprint:sha256:" + QString(64, QLatin1Char('g')) << "";
    QTest::newRow("sha1 is not taken") << "/cert:fingerprint:sha1:" + QString(40, QLatin1Char('a')) << "";
    QTest::newRow("a list of two") << "/cert:fingerprint:" + sha + ",sha256:" + QString(64, QLatin1Char('b')) << "";
    QTest::newRow("colons in odd places") << "/cert:fingerprint:sha256:A:AA" + QString(61, QLatin1Char('a')) << "";
}

void TestRdpClient::fingerprint()
{
    QFETCH(QString, option);
    QFETCH(QString, pinned);

    const ServerOptions options = read({option});
    QCOMPARE(options.fingerprint, pinned);
    QCOMPARE(options.dropped, pinned.isEmpty() ? QStringList{"/cert"} : QStringList{});
    QVERIFY(options.arguments.isEmpty());
}

void TestRdpClient::tlsFloor_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("option");

    QTest::newRow("FreeRDP 2 (X11)") << "/usr/bin/xfreerdp"
                                     << "/tls-seclevel:3";
    QTest::newRow("FreeRDP 2 (Windows)") << "C:/Program Files/VDI Client/bin/wfreerdp.exe"
                                         << "/tls-seclevel:3";
    QTest::newRow("FreeRDP 3 (X11)") << "/usr/bin/xfreerdp3"
                                     << "/tls:seclevel:3";
    QTest::newRow("FreeRDP 3 (SDL)") << "/usr/bin/sdl-freerdp3"
                                     << "/tls:seclevel:3";
}

void TestRdpClient::tlsFloor()
{
    QFETCH(QString, program);
    QFETCH(QString, option);
    QCOMPARE(tlsFloorOption(program), option);
}

void TestRdpClient::cleaning_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("copy");
    QTest::addColumn<QStringList>("dropped");
    QTest::addColumn<QString>("password"); // "-": none

    const QString ordinary = "screen mode id:i:2\r\nfull address:s:10.20.0.5:3390\r\nusername:s:alice\r\n";
    QTest::newRow("an ordinary file is kept") << ordinary << ordinary << QStringList{} << "-";
    QTest::newRow("line feeds alone, blank lines, no final newline") << "a:i:1\n\n  \ndomain:s:WORK"
                                                                     << "a:i:1\r\ndomain:s:WORK\r\n"
                                                                     << QStringList{} << "-";
    QTest::newRow("the password goes, its value is taken") << "username:s:alice\r\npassword:s:p:w d\r\n"
                                                           << "username:s:alice\r\n"
                                                           << QStringList{"password"} << "p:w d";
    QTest::newRow("the Windows password blob goes") << "password 51:b:01000000D08C9DDF\r\n"
                                                    << "" << QStringList{"password 51"} << "-";
    QTest::newRow("option lines go") << "/drive:root,/\r\n  /v:evil.example.org\r\n+clipboard\r\na:i:1\r\n"
                                     << "a:i:1\r\n"
                                     << QStringList(3, QStringLiteral("(a line that is not a setting)")) << "-";
    QTest::newRow("keys that open the user's machine")
        << "drivestoredirect:s:*\r\nDeviceStoreDirect:s:*\r\nusbdevicestoredirect:s:*\r\ncamerastoredirect:s:*\r\n"
           "redirectdrives:i:1\r\nredirectcomports:i:1\r\nredirectprinters:i:1\r\nredirectsmartcards:i:1\r\n"
           "redirectposdevices:i:1\r\nredirectclipboard:i:1\r\n"
        << "redirectclipboard:i:1\r\n"
        << QStringList{"drivestoredirect",  "devicestoredirect",  "usbdevicestoredirect",
                       "camerastoredirect", "redirectdrives",     "redirectcomports",
                       "redirectprinters",  "redirectsmartcards", "redirectposdevices"}
        << "-";
    QTest::newRow("gateway, KDC proxy and the certificate check")
        << "gatewayhostname:s:gw.example.org\r\ngatewayusagemethod:i:1\r\nGatewayCredentialsSource:i:0\r\n"
           "kdcproxyname:s:kdc.example.org\r\nauthentication level:i:0\r\n"
        << ""
        << QStringList{"gatewayhostname", "gatewayusagemethod", "gatewaycredentialssource", "kdcproxyname",
                       "authentication level"}
        << "-";
    QTest::newRow("a machine address the window would refuse")
        << "full address:s:vm-101\r\nalternate full address:s:010.1.1.1\r\nserver port:i:99999\r\n"
           "full address:i:10.0.0.1\r\n"
        << "" << QStringList{"full address", "alternate full address", "server port", "full address"} << "-";
    QTest::newRow("a type that is not s, i or b, a key with odd characters")
        << "a:x:1\r\nk/ey:s:1\r\n:s:1\r\n"
        << "" << QStringList(3, QStringLiteral("(a line that is not a setting)")) << "-";
    QTest::newRow("a control character in a value")
        << QStringLiteral("username:s:al\u0007ice\r\na:i:1\r\n") << "a:i:1\r\n"
        << QStringList{"(a line that is not a setting)"} << "-";
}

void TestRdpClient::cleaning()
{
    QFETCH(QString, file);
    QFETCH(QString, copy);
    QFETCH(QStringList, dropped);
    QFETCH(QString, password);

    const RdpCopy cleaned = cleanRdpText(file);
    QCOMPARE(cleaned.text, copy);
    QCOMPARE(cleaned.dropped, dropped);
    QCOMPARE(cleaned.hasPassword, password != QLatin1String("-"));
    if (cleaned.hasPassword) {
        QCOMPARE(cleaned.password, password);
        QVERIFY(!cleaned.text.contains(password));
    }
}

void TestRdpClient::encodings_data()
{
    QTest::addColumn<QByteArray>("bytes");

    const QString text = QStringLiteral("full address:s:10.20.0.5:3390\r\nusername:s:\u00e9lodie\r\n");
    QTest::newRow("UTF-8") << text.toUtf8();
    QTest::newRow("UTF-8 with its mark") << QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    QStringEncoder little(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
    QTest::newRow("UTF-16 little endian with its mark") << QByteArray(little(text));
    QStringEncoder big(QStringEncoder::Utf16BE, QStringEncoder::Flag::WriteBom);
    QTest::newRow("UTF-16 big endian with its mark") << QByteArray(big(text));
}

void TestRdpClient::encodings()
{
    QFETCH(QByteArray, bytes);
    const RdpCopy copy = cleanRdpText(decodeRdpText(bytes));
    QCOMPARE(copy.host, QStringLiteral("10.20.0.5"));
    QCOMPARE(copy.port, 3390);
    QCOMPARE(copy.user, QStringLiteral("\u00e9lodie"));
    QVERIFY(copy.dropped.isEmpty());
}

void TestRdpClient::outcome_data()
{
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("normalExit");
    QTest::addColumn<bool>("stopRequested");
    QTest::addColumn<QString>("message"); // empty: nothing shown

    QTest::newRow("closed by the user") << 0 << true << false << "";
    QTest::newRow("logged off by the machine") << 2 << true << false << "";
    QTest::newRow("disconnected by the user") << 11 << true << false << "";
    QTest::newRow("stopped by the window: its terminate code") << 143 << true << true << "";
    QTest::newRow("stopped by the window: killed") << 9 << false << true << "";
    QTest::newRow("certificate refused") << 143 << true << false << "rdp_certificate";
    QTest::newRow("transport failed is told apart later") << 147 << true << false << "";
    QTest::newRow("connection failed") << 131 << true << false << "rdp_unreachable";
    QTest::newRow("name not found") << 140 << true << false << "rdp_unreachable";
    QTest::newRow("logon failure") << 134 << true << false << "rdp_signin_refused";
    QTest::newRow("wrong password") << 154 << true << false << "rdp_signin_refused";
    QTest::newRow("account locked") << 135 << true << false << "rdp_signin_refused";
    QTest::newRow("connection denied") << 7 << true << false << "rdp_signin_refused";
    QTest::newRow("bad command line") << 23 << true << false << "rdp_failed";
    QTest::newRow("a licence failure") << 18 << true << false << "rdp_failed";
    QTest::newRow("crashed") << 11 << false << false << "rdp_failed";
    QTest::newRow("unknown code") << 255 << true << false << "rdp_failed";
}

void TestRdpClient::outcome()
{
    QFETCH(int, exitCode);
    QFETCH(bool, normalExit);
    QFETCH(bool, stopRequested);
    QFETCH(QString, message);
    QCOMPARE(messageKeyOf(outcomeOfExit(exitCode, normalExit, stopRequested)), message);
}

void TestRdpClient::everyMessageInEveryLanguage()
{
    QCOMPARE(messageKeyOf(SessionOutcome::Unreachable), QStringLiteral("rdp_unreachable"));
    QCOMPARE(messageKeyOf(SessionOutcome::SignInRefused), QStringLiteral("rdp_signin_refused"));
    QCOMPARE(messageKeyOf(SessionOutcome::NoClient), QStringLiteral("rdp_no_client"));
    for (const ClientTexts::Entry &entry : ClientTexts::entries) {
        QSet<QString> texts;
        for (const char *language : ClientTexts::languages) {
            const QString text = ClientTexts::lookup(QString::fromLatin1(language), QString::fromLatin1(entry.key));
            QVERIFY2(!text.isEmpty() && text != QLatin1String(entry.key), entry.key);
            texts.insert(text);
        }
        QCOMPARE(texts.size(), int(ClientTexts::languageCount));
    }
    // A language the launcher does not know speaks English; a missing key is itself.
    QCOMPARE(ClientTexts::lookup(QStringLiteral("fr_FR"), QStringLiteral("rdp_title")),
             QStringLiteral("Remote desktop"));
    QCOMPARE(ClientTexts::lookup(QStringLiteral("ja_JP"), QStringLiteral("nope")), QStringLiteral("nope"));
}

QTEST_APPLESS_MAIN(TestRdpClient)
#include "tst_rdpclient.moc"
