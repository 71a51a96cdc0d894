/*
 * Checks the launcher's decisions through tables of rows, comparing whole results, order included.
 * Server arguments go through read() into a ServerOptions, which has tests of its own and is also
 * what plan() hands to planSession(), together with the RDP file, the window's password and the
 * strict switch. The cleaning, key policy, stored file and encoding tests cover the RDP file's
 * side, and the outcome tests turn exit codes into message keys. One rule runs through several of
 * them: a password may come out in its own field or on standard input, but not in an argument, a
 * note or the cleaned text.
 */
#include "common/clienttexts.h"
#include "common/handover.h"
#include "rdpclient/outcome.h"
#include "rdpclient/rdpcopy.h"
#include "rdpclient/serveroptions.h"
#include "rdpclient/sessionplan.h"

#include <QSet>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTest>

// The remote-desktop launcher's decisions: which of the server's arguments
// and RDP file settings reach FreeRDP, how FreeRDP is started, and what
// FreeRDP's end means.
class TestRdpClient : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs each slot with the one named like it plus _data and runs it once per row, so a
    // slot and its table have to be renamed together.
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
    void keyPolicy_data();
    void keyPolicy();
    void everyKeyOfThePolicy();
    void storedFileLosesItsPassword_data();
    void storedFileLosesItsPassword();
    void freeRdpError_data();
    void freeRdpError();
    void onlyTheLauncherDeclaresTheHandover();
    void encodings_data();
    void encodings();
    void outcome_data();
    void outcome();
    void everyMessageInEveryLanguage();
    void windowsOutcome_data();
    void windowsOutcome();
    void plan_data();
    void plan();
};

namespace {

// The one path that read() accepts as the stored file; other paths ending in .rdp must be refused.
const QString rdpPath = QStringLiteral("/home/u/.local/share/vdi-client/template.rdp");
const QString sha = QStringLiteral("sha256:") + QString(64, QLatin1Char('a'));
// The form a SHA-256 fingerprint has to come out in, whatever its spelling on the way in:
// lower-case hash name, then 32 upper-case pairs joined by colons.
const QString shaPinned = QStringLiteral("sha256:") + QStringList(32, QStringLiteral("AA")).join(QLatin1Char(':'));

// Gives readServerOptions() its own test for the stored file, a plain comparison with rdpPath, so
// no row needs a file on disk.
ServerOptions read(const QStringList &arguments)
{
    return readServerOptions(arguments, [](const QString &path) { return path == rdpPath; });
}

} // namespace

// Each argument must end up in one of four places: the file, the passed options, the dropped
// names, or the password, which shows in none of these columns. Passed options are listed in the
// launcher's order, dropped names in the order they came, repeats included.
void TestRdpClient::serverOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("rdpFile");
    QTest::addColumn<QStringList>("passed");
    QTest::addColumn<QStringList>("dropped");

    QTest::newRow("the file alone") << QStringList{rdpPath} << rdpPath << QStringList{} << QStringList{};
    // The port is split off the address and becomes an option of its own, and /p: appears neither
    // as passed nor as dropped.
    QTest::newRow("the window's shape: /v: /p: and the file")
        << QStringList{"/v:10.20.0.5:3390", "/p:secret", rdpPath} << rdpPath
        << QStringList{"/v:10.20.0.5", "/port:3390"} << QStringList{};
    QTest::newRow("a domain name without port")
        << QStringList{"/v:vm1.example.org"} << "" << QStringList{"/v:vm1.example.org"} << QStringList{};
    // The explicit port wins although it comes first here, so it is the kind of option that
    // decides and not the order. The 3390 taken from the address is discarded without being
    // reported.
    QTest::newRow("/port: wins over the port of /v:") << QStringList{"/port:4000", "/v:10.0.0.1:3390"} << ""
                                                      << QStringList{"/v:10.0.0.1", "/port:4000"} << QStringList{};
    QTest::newRow("every allowed option")
        << QStringList{"/u:alice",      "/d:WORK", "/f",     "/multimon", "/span", "/dynamic-resolution",
                       "/smart-sizing", "/w:1280", "/h:720", "/size:80%"}
        << "" << QStringList{"/u:alice",      "/d:WORK", "/f",     "/multimon", "/span", "/dynamic-resolution",
                             "/smart-sizing", "/w:1280", "/h:720", "/size:80%"}
        << QStringList{};
    // The replaced value leaves no trace: it is not passed twice and not reported as dropped.
    QTest::newRow("a later option replaces an earlier one")
        << QStringList{"/u:alice", "/u:bob", "/size:800x600", "/size:1024x768"} << ""
        << QStringList{"/u:bob", "/size:1024x768"} << QStringList{};
    // "+drives" does not start with a slash, so it has no option name to report and gets the
    // general wording, which keeps the server's text out of the report.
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
    // The name ends at the first colon, so "/tls:seclevel:0" is reported as "/tls". Two such
    // arguments give two entries, as the list is not freed of repeats.
    QTest::newRow("options that lower the TLS floor")
        << QStringList{"/tls-seclevel:0", "/tls:seclevel:0", "/tls-ciphers:ALL:@SECLEVEL=0", "/tls:ciphers:ALL"} << ""
        << QStringList{} << QStringList{"/tls-seclevel", "/tls", "/tls-ciphers", "/tls"};
    // The nine cases are a name without a dot, an octet with a leading zero, a port above 65535,
    // an IPv6 address, port 0, a scheme, a path, a leading blank and a blank inside.
    QTest::newRow("hosts the window's address check refuses")
        << QStringList{"/v:vm-101",           "/v:010.0.0.1",
                       "/v:10.0.0.1:70000",   "/v:[::1]",
                       "/v:10.0.0.1:0",       "/v:https://vm.example.org",
                       "/v:vm.example.org/x", "/v: vm.example.org",
                       "/v:a b.example.org"}
        << "" << QStringList{} << QStringList(9, QStringLiteral("/v"));
    // The limits are tried from just outside where that matters: ports 0 and 65536, sizes 0% and
    // 101%. A refused number drops its option; it is not pulled back into the range.
    QTest::newRow("numbers out of range or not numbers")
        << QStringList{"/port:0", "/port:65536", "/port:x",  "/w:0",       "/h:100000",
                       "/w:-5",   "/size:9x9",   "/size:0%", "/size:101%", "/size:big"}
        << "" << QStringList{}
        << QStringList{"/port", "/port", "/port", "/w", "/h", "/w", "/size", "/size", "/size", "/size"};
    // An empty value counts as none for /u: and /d:, unlike /p:, where an empty password counts as
    // given.
    QTest::newRow("a flag with a value, a valued option without one")
        << QStringList{"/f:yes", "/u", "/u:", "/d:"} << "" << QStringList{} << QStringList{"/f", "/u", "/u", "/d"};
    // U+202E reverses the direction of the text after it. Unicode files it under format
    // characters, not control characters, so a check for control characters alone would let it
    // through.
    QTest::newRow("control characters in a value") << QStringList{"/u:alice\nbob", QStringLiteral("/d:W\u202EORK")}
                                                   << "" << QStringList{} << QStringList{"/u", "/d"};
    QTest::newRow("names are case-sensitive")
        << QStringList{"/V:10.0.0.1", "/U:alice"} << "" << QStringList{} << QStringList{"/V", "/U"};
    // Of the two mentions of the stored file the first is taken and the second reported. "connect"
    // is neither an option nor an RDP file and gets the general wording.
    QTest::newRow("a file that does not exist, a second file, a bare word")
        << QStringList{"/tmp/other.rdp", rdpPath, rdpPath, "connect"} << rdpPath << QStringList{}
        << QStringList{"(an RDP file other than the stored one)", "(a second RDP file)",
                       "(an argument that is not an option)"};
    // An argument that begins with "/file:" but ends in .rdp is treated as a file, not as an
    // option named "/file", and neither of the two paths shows in the report.
    QTest::newRow("another of the user's RDP files, named before the stored one")
        << QStringList{"/home/u/corp.rdp", "/file:/home/u/example.rdp", rdpPath} << rdpPath << QStringList{}
        << QStringList(2, QStringLiteral("(an RDP file other than the stored one)"));
    // The name has 61 characters with its slash; the report keeps the first 40, the slash and 39
    // letters, and adds three dots. The value behind the colon is gone altogether.
    QTest::newRow("a long name is cut") << QStringList{"/" + QString(60, QLatin1Char('x')) + ":secret"} << ""
                                        << QStringList{} << QStringList{"/" + QString(39, QLatin1Char('x')) + "..."};
}

// Compares the three lists as they stand, so a change in the order of the passed options fails
// here even when the set is the same.
void TestRdpClient::serverOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, rdpFile);
    QFETCH(QStringList, passed);
    QFETCH(QStringList, dropped);

    const ServerOptions options = read(arguments);
    QCOMPARE(options.rdpFile, rdpFile);
    QCOMPARE(options.arguments, passed);
    // The two words searched for below come from the values in the rows, such as "/p:secret" or
    // "gw.example.org". A new row is covered by the search only if its value holds one of them.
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
    // The password is everything behind "/p:", blanks and further colons included, so it must not
    // be split at a second colon.
    QTest::newRow("given") << QStringList{"/p:pa ss:word", rdpPath} << true << "pa ss:word";
    // hasPassword is what tells an empty password from none, since the text is empty in both rows.
    QTest::newRow("empty counts as given") << QStringList{"/p:"} << true << "";
    QTest::newRow("the last one") << QStringList{"/p:first", "/p:second"} << true << "second";
}

// Follows a password given as /p: into its own field and makes sure that it is neither passed on
// nor reported as left out.
void TestRdpClient::passwordNeverAnArgument()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, hasPassword);
    QFETCH(QString, password);

    const ServerOptions options = read(arguments);
    QCOMPARE(options.hasPassword, hasPassword);
    QCOMPARE(options.password, password);
    // The prefix also matches /port, so a row with a port, in /v: or by itself, would fail here
    // for a reason that has nothing to do with passwords.
    for (const QString &argument : options.arguments)
        QVERIFY2(!argument.startsWith(QLatin1String("/p")), qPrintable(argument));
    QVERIFY(options.dropped.isEmpty());
}

// Three spellings of the same hash must give one pinned form, and anything that is not exactly one
// full SHA-256 or SHA-512 is refused.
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
    // 62 digits are 31 bytes, one short of a SHA-256.
    QTest::newRow("too short") << "/cert:fingerprint:sha256:" + QString(62, QLatin1Char('a')) << "";
    QTest::newRow("not hex") << "/cert:fingerprint:sha256:" + QString(64, QLatin1Char('g')) << "";
    QTest::newRow("sha1 is not taken") << "/cert:fingerprint:sha1:" + QString(40, QLatin1Char('a')) << "";
    // Refused as a whole: the first fingerprint is not picked out of the list, although it would
    // be valid alone.
    QTest::newRow("a list of two") << "/cert:fingerprint:" + sha + ",sha256:" + QString(64, QLatin1Char('b')) << "";
    // Without the colons these are 3 + 61 = 64 digits, the right number, so counting digits does
    // not catch it; the colons have to stand between pairs.
    QTest::newRow("colons in odd places") << "/cert:fingerprint:sha256:A:AA" + QString(61, QLatin1Char('a')) << "";
}

// Even an accepted fingerprint stays out of the passed arguments. It has a field of its own,
// because planSession() still decides whether it is used: strict checks leave it out.
void TestRdpClient::fingerprint()
{
    QFETCH(QString, option);
    QFETCH(QString, pinned);

    const ServerOptions options = read({option});
    QCOMPARE(options.fingerprint, pinned);
    QCOMPARE(options.dropped, pinned.isEmpty() ? QStringList{"/cert"} : QStringList{});
    QVERIFY(options.arguments.isEmpty());
}

// The two FreeRDP generations spell the option differently, and the program's file name is what
// tells them apart: a 3 at its end means the newer spelling, whatever the folder or the front end.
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

// Columns are the file's text, the copy to expect, the reported names and the password taken out.
// "-" stands for no password, which keeps an empty one expressible.
void TestRdpClient::cleaning_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("copy");
    QTest::addColumn<QStringList>("dropped");
    QTest::addColumn<QString>("password"); // "-": none

    const QString ordinary = "screen mode id:i:2\r\nfull address:s:10.20.0.5:3390\r\nusername:s:alice\r\n";
    QTest::newRow("an ordinary file is kept") << ordinary << ordinary << QStringList{} << "-";
    // The copy gets CRLF throughout and a line end after the last setting; empty and blank lines
    // vanish without being reported.
    QTest::newRow("line feeds alone, blank lines, no final newline") << "session bpp:i:32\n\n  \ndomain:s:WORK"
                                                                     << "session bpp:i:32\r\ndomain:s:WORK\r\n"
                                                                     << QStringList{} << "-";
    // The value "p:w d" has a colon of its own: the line is split at the first two colons and the
    // rest belongs to the value.
    QTest::newRow("the password goes, its value is taken") << "username:s:alice\r\npassword:s:p:w d\r\n"
                                                           << "username:s:alice\r\n"
                                                           << QStringList{"password"} << "p:w d";
    // The blob is removed and named, but it does not count as a password the launcher could use.
    QTest::newRow("the Windows password blob goes") << "password 51:b:01000000D08C9DDF\r\n"
                                                    << "" << QStringList{"password 51"} << "-";
    // The second line is indented and still refused, so blanks in front do not hide an option. The
    // lines are reported in general words, without the host or path they contain.
    QTest::newRow("option lines go") << "/drive:root,/\r\n  /v:evil.example.org\r\n+clipboard\r\nsession bpp:i:32\r\n"
                                     << "session bpp:i:32\r\n"
                                     << QStringList(3, QStringLiteral("(a line that is not a setting)")) << "-";
    // Keys match in either case and are reported in lower case, as DeviceStoreDirect shows. The
    // clipboard is the one redirection in this file that stays.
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
    // These keys are kept only with a good value and the right type: a name without a dot, an
    // octet with a leading zero and a port above 65535 go, and so does a valid address given with
    // type i.
    QTest::newRow("a machine address the window would refuse")
        << "full address:s:vm-101\r\nalternate full address:s:010.1.1.1\r\nserver port:i:99999\r\n"
           "full address:i:10.0.0.1\r\n"
        << "" << QStringList{"full address", "alternate full address", "server port", "full address"} << "-";
    // Keys have to be known to be kept, so an unfamiliar one is dropped by default and reported
    // under its own name.
    QTest::newRow("a key FreeRDP does not read")
        << "session bpp:i:32\r\nprompt for credentials on client:i:1\r\nvendor setting:s:x\r\n"
        << "session bpp:i:32\r\n"
        << QStringList{"prompt for credentials on client", "vendor setting"} << "-";
    // A plus sign inside a key is fine, while "+clipboard" above, without a type and value, is not
    // a setting at all.
    QTest::newRow("a key with a plus sign") << "disable ctrl+alt+del:i:1\r\n"
                                            << "disable ctrl+alt+del:i:1\r\n"
                                            << QStringList{} << "-";
    // One line for each fault: the type x, a slash in the key, and an empty key.
    QTest::newRow("a type that is not s, i or b, a key with odd characters")
        << "a:x:1\r\nk/ey:s:1\r\n:s:1\r\n"
        << "" << QStringList(3, QStringLiteral("(a line that is not a setting)")) << "-";
    // The whole line goes, not just the bell character, since a cleaned value would be a different
    // user name. The key is not named either.
    QTest::newRow("a control character in a value")
        << QStringLiteral("username:s:al\u0007ice\r\nsession bpp:i:32\r\n") << "session bpp:i:32\r\n"
        << QStringList{"(a line that is not a setting)"} << "-";
}

// Checks text, report and password of one cleanRdpText() call together, so a password that is
// taken out but left in the copy, or removed without a report, fails.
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
        // Every string contains the empty one, so a row with an empty password would fail at this
        // line.
        QVERIFY(!cleaned.text.contains(password));
    }
}

// Spells the expected decision out per key, so that a changed rule has to be changed here as well.
// The key doubles as the row's name.
void TestRdpClient::keyPolicy_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("kept");

    // What reaches the user's machine stays off, whatever the server says.
    for (const char *key :
         {"audiocapturemode", "camerastoredirect", "encode redirected video capture", "redirectlocation",
          "redirectwebauthn", "redirectsmartcards", "drivestoredirect", "redirectdrives", "devicestoredirect",
          "usbdevicestoredirect", "redirectprinters", "redirectcomports", "redirectposdevices", "gatewayhostname",
          "kdcproxyname", "authentication level", "prompt for credentials", "password", "password 51"})
        QTest::newRow(key) << QString::fromLatin1(key) << false;
    // These settings shape the session itself. The clipboard and the sound output (audiomode)
    // stay, whereas audiocapturemode is among the refused keys above.
    for (const char *key : {"full address", "username", "screen mode id", "audiomode", "redirectclipboard",
                            "alternate shell", "autoreconnection enabled"})
        QTest::newRow(key) << QString::fromLatin1(key) << true;
}

void TestRdpClient::keyPolicy()
{
    QFETCH(QString, key);
    QFETCH(bool, kept);
    // Kept in a local variable because the iterator found below points into it.
    const QList<RdpKeyRule> policy = rdpKeyPolicy();
    const auto rule =
        std::find_if(policy.cbegin(), policy.cend(), [&](const RdpKeyRule &r) { return key == QLatin1String(r.key); });
    // Has to come before the next line: for a key without a rule find_if() returns cend(), which
    // must not be dereferenced. QVERIFY leaves the function when it fails.
    QVERIFY(rule != policy.cend());
    QCOMPARE(rule->kept, kept);
}

// Ties the table to the code that applies it: one line is built for each rule and sent through
// cleanRdpText(), so a rule that is listed but not obeyed shows up.
void TestRdpClient::everyKeyOfThePolicy()
{
    // Each rule holds in the copy, whatever the key's case and type; one rule
    // per key, each with its reason.
    QSet<QString> keys;
    for (const RdpKeyRule &rule : rdpKeyPolicy()) {
        const QString key = QString::fromLatin1(rule.key);
        // Lower case in the table is what makes the upper-case line below a real test of case, and
        // a second rule for one key could contradict the first.
        QVERIFY2(key == key.toLower() && !keys.contains(key), rule.key);
        keys.insert(key);
        // qstrlen() gives 0 for a null pointer too, so a rule without a reason fails here instead
        // of crashing.
        QVERIFY(qstrlen(rule.why) > 0);
        // A value every checked key takes.
        const QString value = key.contains(QLatin1String("address")) ? QStringLiteral("s:10.0.0.1")
                              : key == QLatin1String("server port")  ? QStringLiteral("i:3389")
                                                                     : QStringLiteral("s:1");
        const QString line = key.toUpper() + QLatin1Char(':') + value + QStringLiteral("\r\n");
        const RdpCopy copy = cleanRdpText(line);
        // A kept line must come back unchanged, capitals included: the case is ignored for the
        // lookup but not rewritten. The line ends in CRLF because the copy does.
        QCOMPARE(copy.text == line, rule.kept);
        QCOMPARE(copy.dropped.isEmpty(), rule.kept);
    }
}

// Unlike the private copy, the stored file is changed as little as possible: encoding, byte order
// mark and line ends stay, and only password lines disappear.
void TestRdpClient::storedFileLosesItsPassword_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("stored"); // empty: left as it is

    // The mark is put in front by hand, as the encoder writes none unless it is asked to.
    const auto little = [](const QString &text) {
        return QByteArray("\xFF\xFE").append(QByteArray(QStringEncoder(QStringEncoder::Utf16LE)(text)));
    };
    const QString windows = QStringLiteral("screen mode id:i:2\r\nfull address:s:10.0.0.1\r\n"
                                           "password:s:p\u00e4ss:w\r\nusername:s:alice\r\n");
    QTest::newRow("UTF-16 with CRLF, as Windows writes it")
        << little(windows)
        << little(QStringLiteral("screen mode id:i:2\r\nfull address:s:10.0.0.1\r\n"
                                 "username:s:alice\r\n"));
    // Three password lines must go: one indented and capitalised, the blob, and one of type i
    // without a line end. The line in front of the last keeps its line feed.
    QTest::newRow("UTF-8 with line feeds, every password line, the last without its end")
        << QByteArray("a:i:1\n Password:s:x\npassword 51:b:0100\nb:s:2\npassword:i:3") << QByteArray("a:i:1\nb:s:2\n");
    // The expected text is split after the mark because the b that follows is a hex digit and
    // would be read as part of \xBF.
    QTest::newRow("UTF-8 with its mark") << QByteArray("\xEF\xBB\xBFpassword:s:x\r\nb:s:\xC3\xA4\r\n")
                                         << QByteArray("\xEF\xBB\xBF"
                                                       "b:s:\xC3\xA4\r\n");
    // "passwords" only begins like the key and must stay. With nothing to remove there is no new
    // content, so the caller has no reason to write the file.
    QTest::newRow("no password: the file stays") << QByteArray("username:s:alice\r\npasswords:s:x\r\n") << QByteArray();
}

void TestRdpClient::storedFileLosesItsPassword()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, stored);
    const std::optional<QByteArray> without = withoutPasswordLines(file);
    // An empty column means that no value is returned. A file made of password lines alone
    // therefore cannot be a row, since its expected content would be empty too.
    QCOMPARE(without.has_value(), !stored.isEmpty());
    if (without)
        QCOMPARE(*without, stored);
}

// The name counts only where FreeRDP's own call reports it, right behind freerdp_set_last_error_ex
// or freerdp_set_last_error_log.
void TestRdpClient::freeRdpError_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("name");

    QTest::newRow("FreeRDP 2's line")
        << QByteArray("[13:12:05:591] [14871:14872] [ERROR][com.freerdp.core] - "
                      "transport_write:freerdp_set_last_error_ex ERRCONNECT_CONNECT_TRANSPORT_FAILED [0x0002000D]")
        << "ERRCONNECT_CONNECT_TRANSPORT_FAILED";
    QTest::newRow("an error the machine sent")
        << QByteArray("[ERROR][com.freerdp.core] - freerdp_set_last_error_log ERRINFO_LOGOFF_BY_USER [0x0001000C]")
        << "ERRINFO_LOGOFF_BY_USER";
    QTest::newRow("the toolkit's noise") << QByteArray("QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to '/tmp'")
                                         << "";
    // Text from the machine, such as a certificate's name, can end up in the log. Searching the
    // line for ERRCONNECT_ alone would let the machine choose the error that is shown.
    QTest::newRow("a name the machine put elsewhere in a line")
        << QByteArray("[ERROR] - certificate CN=ERRCONNECT_FAKE does not match") << "";
    // The name stops at the first character that cannot belong to it, here the semicolon, so
    // nothing behind it is carried along.
    QTest::newRow("no more than the name")
        << QByteArray("freerdp_set_last_error_ex ERRCONNECT_X;rm [0x1]") << "ERRCONNECT_X";
}

void TestRdpClient::freeRdpError()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, name);
    QCOMPARE(freeRdpErrorName(line), name);
}

void TestRdpClient::onlyTheLauncherDeclaresTheHandover()
{
    // The window hands the password over to the launcher alone; the stand-in
    // client, like any other program, gets the server's arguments.
    QVERIFY(declaresHandover(QStringLiteral(VDI_LAUNCHER_PATH)));
    // Both macros have to be string literals supplied by the build, since QStringLiteral takes
    // nothing else.
    QVERIFY(!declaresHandover(QStringLiteral(VDI_STANDIN_PATH)));
}

// One text in four encodings. The accented letter in the user name is what tells them apart: plain
// ASCII would read the same in UTF-8 and in many a wrong guess.
void TestRdpClient::encodings_data()
{
    QTest::addColumn<QByteArray>("bytes");

    const QString text = QStringLiteral("full address:s:10.20.0.5:3390\r\nusername:s:\u00e9lodie\r\n");
    QTest::newRow("UTF-8") << text.toUtf8();
    QTest::newRow("UTF-8 with its mark") << QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    // WriteBom makes the encoder start with the byte order mark, which lets the decoder tell the
    // two byte orders apart.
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
    // A byte order mark left in the text would stick to the first key, "full address", and spoil
    // it, so an empty report also shows that the mark was removed.
    QVERIFY(copy.dropped.isEmpty());
}

// The exit code alone does not settle the message: a requested stop is silent whatever the code,
// an abnormal end is a failure, and only then does the number count.
void TestRdpClient::outcome_data()
{
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("normalExit");
    QTest::addColumn<bool>("stopRequested");
    QTest::addColumn<QString>("message"); // empty: nothing shown

    QTest::newRow("closed by the user") << 0 << true << false << "";
    QTest::newRow("logged off by the machine") << 2 << true << false << "";
    // 11 is a normal exit code here; in the row "crashed" the same number comes with an abnormal
    // end and means a failure.
    QTest::newRow("disconnected by the user") << 11 << true << false << "";
    QTest::newRow("stopped by the window: its terminate code") << 143 << true << true << "";
    QTest::newRow("stopped by the window: killed") << 9 << false << true << "";
    // The same 143 as for a session stopped by the window. Without a stop request it has to be
    // read as a refused certificate.
    QTest::newRow("certificate refused") << 143 << true << false << "rdp_certificate";
    // No message yet, because this code covers more than one cause and the exit code cannot say
    // which. It must not fall through to "rdp_failed".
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
    // Codes without a meaning of their own end in the general message, so a failure is not passed
    // over in silence.
    QTest::newRow("unknown code") << 255 << true << false << "rdp_failed";
}

// An empty key is how messageKeyOf() says that nothing is to be shown, so the silent rows are
// compared like the others.
void TestRdpClient::outcome()
{
    QFETCH(int, exitCode);
    QFETCH(bool, normalExit);
    QFETCH(bool, stopRequested);
    QFETCH(QString, message);
    QCOMPARE(messageKeyOf(outcomeOfExit(exitCode, normalExit, stopRequested)), message);
}

// Checks the texts as a full grid of keys and languages, after pinning the keys of three outcomes.
void TestRdpClient::everyMessageInEveryLanguage()
{
    QCOMPARE(messageKeyOf(SessionOutcome::Unreachable), QStringLiteral("rdp_unreachable"));
    QCOMPARE(messageKeyOf(SessionOutcome::SignInRefused), QStringLiteral("rdp_signin_refused"));
    QCOMPARE(messageKeyOf(SessionOutcome::NoClient), QStringLiteral("rdp_no_client"));
    for (const ClientTexts::Entry &entry : ClientTexts::entries) {
        QSet<QString> texts;
        for (const char *language : ClientTexts::languages) {
            const QString text = ClientTexts::lookup(QString::fromLatin1(language), QString::fromLatin1(entry.key));
            // lookup() returns the key itself when it finds nothing, so a text equal to its key
            // means a missing entry.
            QVERIFY2(!text.isEmpty() && text != QLatin1String(entry.key), entry.key);
            texts.insert(text);
        }
        // The set drops equal texts, so its size matches the number of languages only if they all
        // differ. A text copied from another language and left untranslated fails, and so would
        // two languages that happen to share a wording.
        QCOMPARE(texts.size(), int(ClientTexts::languageCount));
    }
    // A language the launcher does not know speaks English; a missing key is itself.
    QCOMPARE(ClientTexts::lookup(QStringLiteral("fr_FR"), QStringLiteral("rdp_title")),
             QStringLiteral("Remote desktop"));
    QCOMPARE(ClientTexts::lookup(QStringLiteral("ja_JP"), QStringLiteral("nope")), QStringLiteral("nope"));
}

// Both halves are needed: reason 5 is a session taken over in class 1 (0x00010005), which is
// silent, but a name not found in class 2 (0x00020005), which is reported.
void TestRdpClient::windowsOutcome_data()
{
    // FreeRDP's Windows client ends with FreeRDP's error value: its class in
    // the upper half (1: the machine ended the session, 2: the connection
    // failed), the reason in the lower.
    QTest::addColumn<quint32>("exitCode");
    QTest::addColumn<bool>("normalExit");
    QTest::addColumn<bool>("stopRequested");
    QTest::addColumn<QString>("message"); // empty: nothing shown

    QTest::newRow("closed by the user") << 0x0U << true << false << "";
    QTest::newRow("disconnected by an administrator") << 0x00010001U << true << false << "";
    QTest::newRow("logged off by the machine") << 0x00010002U << true << false << "";
    QTest::newRow("taken over by another connection") << 0x00010005U << true << false << "";
    QTest::newRow("logged off by the user") << 0x0001000CU << true << false << "";
    QTest::newRow("connection cancelled") << 0x0002000BU << true << false << "";
    // A stop by the window is silent first of all, whether the process was killed or ended with a
    // code that would otherwise mean something, as in the next row.
    QTest::newRow("stopped by the window: killed") << 0xF291U << false << true << "";
    QTest::newRow("stopped by the window: any code") << 0x0002000DU << true << true << "";
    QTest::newRow("denied by the machine") << 0x00010007U << true << false << "rdp_signin_refused";
    QTest::newRow("fresh credentials required") << 0x0001000AU << true << false << "rdp_signin_refused";
    QTest::newRow("name not found") << 0x00020005U << true << false << "rdp_unreachable";
    QTest::newRow("connect failed") << 0x00020006U << true << false << "rdp_unreachable";
    QTest::newRow("certificate refused") << 0x00020008U << true << false << "rdp_certificate";
    // Left silent for the same reason as 147 in the other table: the value alone does not separate
    // a refused password from a machine that is down.
    QTest::newRow("wrong password or machine down: told apart later") << 0x0002000DU << true << false << "";
    QTest::newRow("security negotiation: told apart later") << 0x0002000CU << true << false << "";
    QTest::newRow("authentication failed") << 0x00020009U << true << false << "rdp_signin_refused";
    QTest::newRow("logon failure") << 0x00020014U << true << false << "rdp_signin_refused";
    QTest::newRow("account locked") << 0x00020018U << true << false << "rdp_signin_refused";
    QTest::newRow("no password") << 0x0002001BU << true << false << "rdp_signin_refused";
    QTest::newRow("bad option") << 23U << true << false << "rdp_failed";
    QTest::newRow("did not start") << 1U << true << false << "rdp_failed";
    // Class 1 is not harmless as a whole: of its reasons, some are silent ends, some a refused
    // sign-in, and this one a failure.
    QTest::newRow("a licence failure") << 0x00010102U << true << false << "rdp_failed";
    QTest::newRow("an unknown class") << 0x00030001U << true << false << "rdp_failed";
    // Reason 8 means a refused certificate only in class 2; with an upper half of 0 it must not be
    // taken for one.
    QTest::newRow("a connect reason of another class") << 0x00000008U << true << false << "rdp_failed";
    // The Windows status for an access violation. It does not fit a signed 32-bit number, hence
    // the unsigned column.
    QTest::newRow("crashed") << 0xC0000005U << false << false << "rdp_failed";
}

// Goes through the same messageKeyOf() as outcome(), so both platforms' codes have to meet in the
// same set of outcomes.
void TestRdpClient::windowsOutcome()
{
    QFETCH(quint32, exitCode);
    QFETCH(bool, normalExit);
    QFETCH(bool, stopRequested);
    QFETCH(QString, message);
    QCOMPARE(messageKeyOf(outcomeOfWindowsExit(exitCode, normalExit, stopRequested)), message);
}

// Shows how the three sources are ranked. For the password the window comes first, then the
// arguments, then the file; for machine, user and port the arguments come before the file. Null
// and empty differ in two columns, so write QByteArray() or QString() for "not there" and "" for
// an empty value.
void TestRdpClient::plan_data()
{
    QTest::addColumn<QStringList>("arguments");
    // The stored RDP file named by the arguments; a null array: none read.
    QTest::addColumn<QByteArray>("rdpFile");
    // The window's hand-over; a null string: no password handed over.
    QTest::addColumn<QString>("handedPassword");
    QTest::addColumn<bool>("strict");
    QTest::addColumn<QString>("program");
    // Empty: no machine, the session does not start.
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("rdpText");
    QTest::addColumn<QStringList>("clientArguments");
    QTest::addColumn<int>("certificates");
    QTest::addColumn<QByteArray>("standardInput");
    QTest::addColumn<QStringList>("notes");

    const QString xfreerdp = QStringLiteral("/usr/bin/xfreerdp");
    // The logging options close the argument list in each row that starts a session.
    const QStringList tail{"/log-level:WARN", "/log-filters:com.freerdp.utils:OFF"};
    const QStringList firstUse{"/tls-seclevel:3", "/cert:tofu"};
    // The file without a password line, so that a row can append one. The string below is the copy
    // expected from it, which stays the same because the password line is cut out.
    const QByteArray machine = "full address:s:pc1.example.org:3390\r\nusername:s:anna\r\n";
    const QString machineText = QStringLiteral("full address:s:pc1.example.org:3390\r\nusername:s:anna\r\n");
    // Joins the parts in the order given, which matters because plan() compares the arguments as
    // one ordered list.
    const auto all = [](std::initializer_list<QStringList> parts) {
        QStringList joined;
        for (const QStringList &part : parts)
            joined += part;
        return joined;
    };
    // The enum values are held as int so that the column needs no type of its own; plan() casts
    // the result the same way.
    const int pinned = int(CertificatePolicy::Pinned);
    const int onFirstUse = int(CertificatePolicy::FirstUse);
    const int strictStore = int(CertificatePolicy::Strict);
    // The file's password line never reaches the copy, and the report says so.
    const QStringList passwordNote{"left out of the RDP file: password"};

    // Both passwords are there and the window's wins. It goes to standard input with a line feed
    // behind it, and the file's is only reported as left out.
    QTest::newRow("the window's file and password")
        << QStringList{rdpPath} << machine + "password:s:pw-file\r\n"
        << "handed" << false << xfreerdp << "pc1.example.org" << 3390 << machineText
        << all({firstUse, {"/from-stdin:force"}, tail}) << onFirstUse << QByteArray("handed\n") << passwordNote;
    QTest::newRow("the file's password without a hand-over")
        << QStringList{rdpPath} << machine + "password:s:pw-file\r\n"
        << QString() << false << xfreerdp << "pc1.example.org" << 3390 << machineText
        << all({firstUse, {"/from-stdin:force"}, tail}) << onFirstUse << QByteArray("pw-file\n") << passwordNote;
    QTest::newRow("the arguments' password before the file's")
        << QStringList{rdpPath, "/p:pw-arguments"} << machine + "password:s:pw-file\r\n"
        << QString() << false << xfreerdp << "pc1.example.org" << 3390 << machineText
        << all({firstUse, {"/from-stdin:force"}, tail}) << onFirstUse << QByteArray("pw-arguments\n") << passwordNote;
    // "" is not a null string, so this counts as a password that was handed over: the client gets
    // a bare line feed and is told to read it.
    QTest::newRow("an empty password is given")
        << QStringList{rdpPath} << machine << "" << false << xfreerdp << "pc1.example.org" << 3390 << machineText
        << all({firstUse, {"/from-stdin:force"}, tail}) << onFirstUse << QByteArray("\n") << QStringList{};
    // Without a user name the client would take the first line it reads for the name, so the
    // password is held back: no ":force", and nothing on standard input. The port falls back to
    // 3389.
    QTest::newRow("no user: the password would become one")
        << QStringList{rdpPath} << QByteArray("full address:s:pc1.example.org\r\n") << "handed" << false << xfreerdp
        << "pc1.example.org" << 3389 << "full address:s:pc1.example.org\r\n"
        << all({firstUse, {"/from-stdin"}, tail}) << onFirstUse << QByteArray() << QStringList{};
    QTest::newRow("no password: FreeRDP asks only through NLA")
        << QStringList{rdpPath} << machine << QString() << false << xfreerdp << "pc1.example.org" << 3390 << machineText
        << all({firstUse, {"/from-stdin"}, tail}) << onFirstUse << QByteArray() << QStringList{};
    // The copy still names the file's machine, pc1; the arguments put /v:, /u: and /port: on the
    // command line instead, and the plan's host and port follow them.
    QTest::newRow("the arguments' machine, user and port before the file's")
        << QStringList{rdpPath, "/v:pc2.example.org", "/u:bert", "/port:3391"} << machine << "handed" << false
        << xfreerdp << "pc2.example.org" << 3391 << machineText
        << all({{"/v:pc2.example.org", "/u:bert", "/port:3391"}, firstUse, {"/from-stdin:force"}, tail}) << onFirstUse
        << QByteArray("handed\n") << QStringList{};
    // The copy holds just the address, without the port or the user, which travel as arguments.
    QTest::newRow("no file: the copy names the machine alone")
        << QStringList{"/v:10.0.0.5:3395", "/u:anna", "/p:secret"} << QByteArray() << QString() << false << xfreerdp
        << "10.0.0.5" << 3395 << "full address:s:10.0.0.5\r\n"
        << all({{"/v:10.0.0.5", "/u:anna", "/port:3395"}, firstUse, {"/from-stdin:force"}, tail}) << onFirstUse
        << QByteArray("secret\n") << QStringList{};
    // /cert:deny stands next to the fingerprint, so a certificate that does not match is refused
    // and not asked about.
    QTest::newRow("a pinned fingerprint")
        << QStringList{rdpPath, "/cert:fingerprint:" + sha} << machine << "handed" << false << xfreerdp
        << "pc1.example.org" << 3390 << machineText
        << all({{"/tls-seclevel:3", "/cert:deny", "/cert:fingerprint:" + shaPinned, "/from-stdin:force"}, tail})
        << pinned << QByteArray("handed\n") << QStringList{};
    // Strict checks win over the server's fingerprint, and the note says so, since the fingerprint
    // itself was valid. The next row has none to leave out and so no note.
    QTest::newRow("strict checks leave the fingerprint out")
        << QStringList{rdpPath, "/cert:fingerprint:" + sha} << machine << "handed" << true << xfreerdp
        << "pc1.example.org" << 3390 << machineText
        << all({{"/tls-seclevel:3", "/cert:deny", "/from-stdin:force"}, tail}) << strictStore << QByteArray("handed\n")
        << QStringList{"left out the server's certificate fingerprint: strict certificate checks are on"};
    QTest::newRow("strict checks") << QStringList{rdpPath} << machine << "handed" << true << xfreerdp
                                   << "pc1.example.org" << 3390 << machineText
                                   << all({{"/tls-seclevel:3", "/cert:deny", "/from-stdin:force"}, tail}) << strictStore
                                   << QByteArray("handed\n") << QStringList{};
    QTest::newRow("FreeRDP 3 spells the TLS floor its way")
        << QStringList{rdpPath} << machine << "handed" << false << "/usr/bin/xfreerdp3"
        << "pc1.example.org" << 3390 << machineText
        << all({{"/tls:seclevel:3", "/cert:tofu", "/from-stdin:force"}, tail}) << onFirstUse << QByteArray("handed\n")
        << QStringList{};
    // "/p:x" inside the file is a line that is not a setting: it is dropped and its value is not
    // used as a password. Names left out share one note, in the order of the file.
    QTest::newRow("settings left out of the file are named")
        << QStringList{rdpPath} << machine + "redirectdrives:i:1\r\n/p:x\r\n"
        << "handed" << false << xfreerdp << "pc1.example.org" << 3390 << machineText
        << all({firstUse, {"/from-stdin:force"}, tail}) << onFirstUse << QByteArray("handed\n")
        << QStringList{"left out of the RDP file: redirectdrives, (a line that is not a setting)"};
    // The values between the empty host and the notes are fillers that are not compared, because
    // plan() returns before it reaches them. The notes are still expected, although no session
    // starts.
    QTest::newRow("no machine anywhere") << QStringList{rdpPath}
                                         << QByteArray("username:s:anna\r\npassword:s:pw-file\r\n") << "handed" << false
                                         << xfreerdp << "" << 3389 << "" << QStringList{} << onFirstUse << QByteArray()
                                         << passwordNote;
}

// Builds the inputs from one row, with read() for the arguments as in the tests above, and
// compares the finished plan field by field.
void TestRdpClient::plan()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, rdpFile);
    QFETCH(QString, handedPassword);
    QFETCH(bool, strict);
    QFETCH(QString, program);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, rdpText);
    QFETCH(QStringList, clientArguments);
    QFETCH(int, certificates);
    QFETCH(QByteArray, standardInput);
    QFETCH(QStringList, notes);

    SessionInputs inputs;
    inputs.options = read(arguments);
    // A null array leaves the field untouched, which means that no file was read; assigning it
    // would turn that into a file without content.
    if (!rdpFile.isNull())
        inputs.rdpFile = rdpFile;
    inputs.password = handedPassword;
    // isNull() and not isEmpty(), or an empty password handed over by the window would count as
    // none.
    inputs.hasPassword = !handedPassword.isNull();
    inputs.strictCertificates = strict;
    inputs.program = program;

    const SessionPlan plan = planSession(inputs);
    // A plan has a problem exactly when there is no machine to connect to.
    QCOMPARE(plan.problem.isEmpty(), !host.isEmpty());
    QCOMPARE(plan.notes, notes);
    // The notes are compared before this return because they are filled in either way.
    if (host.isEmpty())
        return;
    QCOMPARE(plan.program, program);
    QCOMPARE(plan.host, host);
    QCOMPARE(plan.port, port);
    QCOMPARE(plan.rdpText, rdpText);
    QCOMPARE(plan.arguments, clientArguments);
    QCOMPARE(int(plan.certificates), certificates);
    QCOMPARE(plan.standardInput, standardInput);
    // No password reaches an argument or the private copy.
    for (const QString &secret : {QStringLiteral("handed"), QStringLiteral("pw-"), QStringLiteral("secret")}) {
        // "pw-" covers both the file's and the arguments' password. A new row needs one of these
        // three words in its password, or a leak would go unseen.
        QVERIFY(!plan.rdpText.contains(secret));
        QVERIFY(!plan.arguments.join(QLatin1Char(' ')).contains(secret));
    }
}

// Runs without an application object, so a test that needs an event loop or the application's own
// path has no place here.
QTEST_APPLESS_MAIN(TestRdpClient)
#include "tst_rdpclient.moc"
