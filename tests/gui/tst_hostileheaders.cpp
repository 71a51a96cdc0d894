// The client against a server that misbehaves in what it says and in its
// header blocks: server text stays text, a token that would inject headers
// is refused, an address the rules reject is never contacted, a redirect to
// another origin or a sign-in challenge gets nothing, HTTP/1.1 only, and a
// header block without end or against HTTP's rules fails within its bound.

#include "app/loginwindow.h"
#include "hostileserver.h"
#include "logcapture.h"
#include "loginflow.h"
#include "memoryuse.h"
#include "mockfixture.h"
#include "modalcatcher.h"
#include "session/api.h"
#include "testenv.h"
#include "widgetlookup.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>

#include <algorithm>

using vdimock::Script;

class TestHostileHeaders : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void rejectedAddressIsNeverContacted_data();
    void rejectedAddressIsNeverContacted();
    void machineNameIsPlainText_data();
    void machineNameIsPlainText();
    void passwordMessageIsPlainText();
    void token_data();
    void token();
    void heartbeatLines_data();
    void heartbeatLines();
    void redirectToAnotherOrigin_data();
    void redirectToAnotherOrigin();
    void headerBlocks_data();
    void headerBlocks();
    void challengesGetNoCredentials_data();
    void challengesGetNoCredentials();
    void onlyHttp11IsOffered();
};

namespace {

const QString formatText = QStringLiteral("Invalid server address format. Please enter domain or IP (e.g., "
                                          "vdi.example.com or 192.168.1.60)");

QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Records the text format of every message box as it is shown.
class BoxFormatSpy : public QObject
{
public:
    BoxFormatSpy() { qApp->installEventFilter(this); }
    ~BoxFormatSpy() override { qApp->removeEventFilter(this); }
    QList<Qt::TextFormat> formats;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto *box = qobject_cast<QMessageBox *>(watched))
                formats.append(box->textFormat());
        }
        return false;
    }
};

} // namespace

void TestHostileHeaders::initTestCase()
{
    TestEnv::enableTestLocations();
}

void TestHostileHeaders::init()
{
    TestEnv::resetStore();
}

void TestHostileHeaders::rejectedAddressIsNeverContacted_data()
{
    QTest::addColumn<QString>("pattern"); // %1: the mock server's "127.0.0.1:<port>"
    QTest::newRow("scheme") << "http://%1";
    QTest::newRow("secure scheme") << "https://%1";
    QTest::newRow("trailing slash") << "%1/";
    QTest::newRow("path") << "%1/portal";
    QTest::newRow("user information") << "user@%1";
}

void TestHostileHeaders::rejectedAddressIsNeverContacted()
{
    QFETCH(QString, pattern);
    MockFixture mock;
    LoginWindow window;
    ModalCatcher catcher;
    LoginFlow::fillForm(window, pattern.arg(mock.address()), QStringLiteral("demo"), QStringLiteral("demo-password"));
    LoginFlow::clickLogin(window);

    // At once: the box was answered within the click, the form is back.
    QCOMPARE(catcher.count(), 1);
    QCOMPARE(catcher.boxes().first().title, QStringLiteral("Login failed"));
    QCOMPARE(catcher.boxes().first().text, formatText);
    QCOMPARE(errorText(window), formatText);
    QVERIFY(button(window, "loginButton")->isEnabled());
    QCOMPARE(button(window, "loginButton")->text(), QStringLiteral("Login"));
    QTest::qWait(300);
    QVERIFY(mock.requests().isEmpty());
}

void TestHostileHeaders::machineNameIsPlainText_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("markup and a link") << "<b>Desk</b> <a href=\"https://example.invalid/\">click</a>";
    QTest::newRow("fake notice") << "Desk<br><font color=red>Session expired, log in again</font>";
    QTest::newRow("local file") << "<img src=\"/dev/zero\" width=100>";
    QTest::newRow("deep nesting") << QString(QStringLiteral("<div>")).repeated(20000);
    QTest::newRow("entities and lines") << "A &amp; B\nsecond line";
}

void TestHostileHeaders::machineNameIsPlainText()
{
    QFETCH(QString, name);
    MockFixture mock;
    mock.server().addUser("plain", "plain-password");
    vdimock::Machine machine;
    machine.id = 601;
    machine.name = name.toStdString();
    mock.server().addMachine("plain", machine);

    LoginWindow window;
    window.show();
    QVERIFY(LoginFlow::logIn(window, mock.address(), QStringLiteral("plain"), QStringLiteral("plain-password")));
    QLabel *label = nullptr;
    QTRY_VERIFY((label = findWidget<QLabel>(window, QStringLiteral("vmNameLabel_601"))));
    QCOMPARE(label->textFormat(), Qt::PlainText);
    QCOMPARE(label->text(), name);
}

void TestHostileHeaders::passwordMessageIsPlainText()
{
    const QString message = QStringLiteral("<b>Session expired</b><br><a href=\"https://example.invalid\">log in</a>");
    MockFixture mock;
    mock.script(QStringLiteral("PUT"), QStringLiteral("/api/v1/users/password"),
                Script{200, json({{"code", 1}, {"message", message}}).toStdString()});

    LoginWindow window;
    window.show();
    QVERIFY(LoginFlow::logIn(window, mock.address()));
    ModalCatcher catcher;
    catcher.onDialog([](QDialog *dialog) {
        for (const char *name : {"newPasswordEdit", "confirmPasswordEdit"})
            dialog->findChild<QLineEdit *>(QLatin1String(name))->setText(QStringLiteral("Nw4pass"));
        dialog->accept();
    });
    BoxFormatSpy spy;
    click(window, QStringLiteral("changePasswordButton"));
    QVERIFY(catcher.waitForBoxes(1));
    QCOMPARE(catcher.boxes().first().title, QStringLiteral("Failed to change password"));
    QCOMPARE(catcher.boxes().first().text, message);
    QCOMPARE(spy.formats, QList<Qt::TextFormat>({Qt::PlainText}));
}

void TestHostileHeaders::token_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("header injection") << "abc\r\nX-Injected: yes" << false;
    QTest::newRow("second request") << "abc\r\n\r\nGET /api/v1/users/demo/vms HTTP/1.1\r\nHost: x" << false;
    QTest::newRow("line feed") << "abc\ndef" << false;
    QTest::newRow("NUL") << QStringLiteral("abc") + QChar(0) + QStringLiteral("def") << false;
    QTest::newRow("control byte") << QStringLiteral("abc\x01") << false;
    QTest::newRow("DEL") << QStringLiteral("abc\x7f") << false;
    QTest::newRow("blank") << "abc def" << false;
    QTest::newRow("tab") << "abc\tdef" << false;
    QTest::newRow("not ASCII") << QStringLiteral("t\u00f6ken") << false;
    QTest::newRow("too long") << QString(maxTokenLength + 1, QLatin1Char('a')) << false;
    QTest::newRow("longest") << QString(maxTokenLength, QLatin1Char('a')) << true;
    QTest::newRow("printable punctuation") << "a.b-c_d~e+f/g=h!#$%&'*" << true;
}

void TestHostileHeaders::token()
{
    QFETCH(QString, token);
    QFETCH(bool, accepted);
    MockFixture mock;
    const QJsonObject data{{"token", token}, {"username", "demo"}};
    mock.script(QStringLiteral("POST"), QStringLiteral("/api/v1/auth/login"),
                Script{200, json({{"code", 0}, {"data", data}}).toStdString()});

    LogCapture log;
    LoginWindow window;
    ModalCatcher catcher;
    startLogin(window, mock);

    if (accepted) {
        // The token is not one the server issued: the list's 401 ends the
        // session, after the token went out as it is.
        QVERIFY(mock.waitForRequests(QStringLiteral("GET"), QStringLiteral("/api/v1/users/demo/vms")));
        const vdimock::Request list = mock.requests(QStringLiteral("GET"), "/api/v1/users/demo/vms").first();
        QCOMPARE(MockFixture::header(list, QStringLiteral("authorization")), QStringLiteral("Bearer ") + token);
    } else {
        QTRY_VERIFY(button(window, "loginButton")->isEnabled());
        QCOMPARE(LoginFlow::currentPage(window), 0);
        QCOMPARE(errorText(window), invalidLogin);
        QVERIFY(catcher.waitForBoxes(1));
        QCOMPARE(catcher.boxes().first().title, QStringLiteral("Login failed"));
        QCOMPARE(catcher.boxes().first().text, invalidLogin);
        QTest::qWait(300);
        QCOMPARE(mock.requests().size(), 2); // the health check and the login, nothing built from the token
    }
    QVERIFY(!log.contains(token));
}

void TestHostileHeaders::heartbeatLines_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("line");

    QTest::newRow("success") << 200 << QByteArray("{\"code\":0}") << "Heartbeat successful";
    QTest::newRow("failure") << 200 << QByteArray("{\"code\":1,\"message\":\"busy\"}") << "Heartbeat failed: \"busy\"";
    QTest::newRow("failure without code") << 200 << QByteArray("{}") << "Heartbeat failed: \"\"";
    QTest::newRow("invalid response") << 200 << QByteArray("[]") << "Invalid heartbeat response";
    QTest::newRow("HTTP error") << 500 << QByteArray("{\"code\":0}") << "Heartbeat error:";
    QTest::newRow("401 is only logged") << 401 << QByteArray("{\"code\":401}") << "Heartbeat error:";
    QTest::newRow("forged line") << 200 << QByteArray("{\"code\":1,\"message\":\"x\\nHeartbeat successful\"}")
                                 << "Heartbeat failed: \"x\\\\nHeartbeat successful\"";
    QTest::newRow("flood") << 200 << "{\"code\":1,\"message\":\"" + QByteArray(50000, 'm') + "\"}"
                           << "Heartbeat failed: \"mmm";
}

void TestHostileHeaders::heartbeatLines()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, line);
    MockFixture mock;
    mock.script(QStringLiteral("POST"), QStringLiteral("/api/v1/users/heartbeat"), Script{status, body.toStdString()});

    LogCapture log;
    LoginWindow window;
    window.show();
    QVERIFY(LoginFlow::logIn(window, mock.address()));
    QTRY_VERIFY(!log.matching(line).isEmpty());
    QTRY_COMPARE(cardIds(window).size(), 4);
    QCOMPARE(LoginFlow::currentPage(window), 1);
    // One line for the one heartbeat, and nothing that looks like another.
    const QStringList lines = log.matching(QStringLiteral("eartbeat"));
    QCOMPARE(lines.size(), 1);
    QVERIFY(!lines.first().contains(QLatin1Char('\n')));
    QVERIFY(lines.first().size() < 500);
}

void TestHostileHeaders::redirectToAnotherOrigin_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");

    for (const int status : {302, 307}) {
        const QByteArray code = QByteArray::number(status);
        QTest::newRow("health " + code) << "GET"
                                        << "/api/v1/auth/health" << status;
        QTest::newRow("login " + code) << "POST"
                                       << "/api/v1/auth/login" << status;
        QTest::newRow("machine list " + code) << "GET"
                                              << "/api/v1/users/demo/vms" << status;
    }
}

void TestHostileHeaders::redirectToAnotherOrigin()
{
    // A redirect to another port of the same host: nothing, neither the
    // login body nor the token, arrives there, and the request fails as a
    // network error.
    QFETCH(QString, method);
    QFETCH(QString, path);
    QFETCH(int, status);
    MockFixture mock;
    MockFixture elsewhere;
    Script redirect{status, "{}"};
    redirect.rawHeaders = QStringLiteral("Location: %1\r\n").arg(elsewhere.url(path)).toStdString();
    mock.script(method, path, redirect);

    LogCapture log;
    LoginWindow window;
    window.show();
    ModalCatcher catcher;
    startLogin(window, mock);
    if (path.endsWith(QLatin1String("/vms"))) {
        QTRY_COMPARE(LoginFlow::currentPage(window), 1);
        QLabel *label = child<QLabel>(window, QStringLiteral("vmListStatusLabel"));
        QTRY_COMPARE(label->text(), QStringLiteral("Network error, please check server address"));
    } else {
        QTRY_VERIFY(button(window, "loginButton")->isEnabled());
        QCOMPARE(errorText(window), path.endsWith(QLatin1String("health"))
                                        ? QStringLiteral("Network error, please check server address")
                                        : invalidLogin);
    }
    QTest::qWait(300);
    QVERIFY(elsewhere.requests().isEmpty());
    QVERIFY(!log.contains(QStringLiteral("demo-password")));
}

namespace {
enum Endless { NotEndless, HeaderLines, HeaderLine, ChunkExtension, StatusLine };

// The list of one machine, 7 "seven".
QByteArray sevenList()
{
    return json({{"code", 0}, {"data", QJsonArray({QJsonObject({{"vmid", 7}, {"vm_name", "seven"}})})}});
}

QByteArray manyFields(int count, int valueBytes)
{
    QByteArray fields;
    for (int i = 0; i < count; ++i)
        fields += "X-Field-" + QByteArray::number(i) + ": " + QByteArray(valueBytes, 'v') + "\r\n";
    return fields;
}
} // namespace

// What a refused header block may add to the memory the process holds, the
// login and the mock server's copies of a 1 MB block included: far under
// what a block read at the server's rate until the stall time would take.
constexpr qint64 headerBlockBudgetKiB = 16 * 1024;

void TestHostileHeaders::headerBlocks_data()
{
    QTest::addColumn<QByteArray>("prefix");
    QTest::addColumn<QByteArray>("fields");
    QTest::addColumn<int>("endless");
    QTest::addColumn<bool>("listShown");

    QTest::newRow("header lines without end") << QByteArray() << QByteArray() << int(HeaderLines) << false;
    QTest::newRow("one header line without end") << QByteArray() << QByteArray() << int(HeaderLine) << false;
    QTest::newRow("chunk extension without end") << QByteArray() << QByteArray() << int(ChunkExtension) << false;
    QTest::newRow("status line without end") << QByteArray() << QByteArray() << int(StatusLine) << false;
    QTest::newRow("101 header fields") << QByteArray() << manyFields(101, 10) << int(NotEndless) << false;
    QTest::newRow("one field of 1 MB") << QByteArray() << manyFields(1, 1024 * 1024) << int(NotEndless) << false;
    QTest::newRow("260 KiB of fields") << QByteArray() << manyFields(10, 26 * 1024) << int(NotEndless) << false;
    QTest::newRow("two Content-Lengths") << QByteArray() << QByteArray("Content-Length: 3\r\n") << int(NotEndless)
                                         << false;
    QTest::newRow("Content-Length and chunked")
        << QByteArray() << QByteArray("Transfer-Encoding: chunked\r\n") << int(NotEndless) << false;
    // What a sound server may send: a block of 200 KiB, a folded line, the
    // same length twice (the mock's own and one more), no field but the
    // length.
    QTest::newRow("200 KiB of fields") << QByteArray() << manyFields(10, 20 * 1024) << int(NotEndless) << true;
    QTest::newRow("folded line") << QByteArray() << QByteArray("X-Folded: one\r\n two\r\n") << int(NotEndless) << true;
    QTest::newRow("the same Content-Length twice")
        << QByteArray() << "Content-Length: " + QByteArray::number(sevenList().size()) + "\r\n"
        << int(NotEndless) << true;
    // An interim reply is skipped, and the list after it arrives.
    QTest::newRow("103 Early Hints first")
        << QByteArray("HTTP/1.1 103 Early Hints\r\nLink: </x.css>\r\n\r\n") << QByteArray() << int(NotEndless) << true;
}

void TestHostileHeaders::headerBlocks()
{
    // A list reply whose status line or header block never ends (or a
    // chunk-size line that never does) fails as soon as it passes its bound
    // in bytes, and so does one that breaks HTTP's rules: long before the
    // stall time, however slowly a loaded machine (or Wine's TLS) carries
    // its bytes, and with memory within a few MB. The window answers after
    // each.
    QFETCH(QByteArray, prefix);
    QFETCH(QByteArray, fields);
    QFETCH(int, endless);
    QFETCH(bool, listShown);
    const int stallMs = requestLimits(RequestKind::VmList).stallMs;
    MockFixture mock;
    const QByteArray list = sevenList();
    Script script{200, list.toStdString()};
    script.rawPrefix = prefix.toStdString();
    script.rawHeaders = fields.toStdString();
    script.endlessHeaders = endless == HeaderLines;
    script.endlessHeaderLine = endless == HeaderLine;
    script.endlessChunkExtension = endless == ChunkExtension;
    script.endlessStatusLine = endless == StatusLine;
    mock.script(QStringLiteral("GET"), QStringLiteral("/api/v1/users/demo/vms"), script);

    LogCapture log;
    LoginWindow window;
    window.show();
    const qint64 before = MemoryUse::currentKiB();
    MemoryUse::resetPeak();
    QVERIFY(LoginFlow::logIn(window, mock.address()));
    QElapsedTimer clock;
    clock.start();
    QLabel *status = child<QLabel>(window, QStringLiteral("vmListStatusLabel"));
    if (listShown) {
        QTRY_COMPARE_WITH_TIMEOUT(cardIds(window), QStringList({"7"}), 3000);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(status->text(), QStringLiteral("Network error, please check server address"),
                                  stallMs);
        QVERIFY2(clock.elapsed() < stallMs / 2, QByteArray::number(clock.elapsed()));
        QCOMPARE(cardIds(window), QStringList());
    }
    if (before > 0 && MemoryUse::peakKiB() > 0) {
        qInfo("given up after %lld ms, peak %s size %lld KiB above the start", clock.elapsed(), MemoryUse::measure(),
              MemoryUse::peakKiB() - before);
        QVERIFY2(MemoryUse::peakKiB() - before < headerBlockBudgetKiB,
                 QByteArray::number(MemoryUse::peakKiB() - before));
    }

    mock.server().clearScripts();
    click(window, QStringLiteral("refreshButton"));
    QTRY_COMPARE_WITH_TIMEOUT(cardIds(window).size(), 4, 5000);
}

void TestHostileHeaders::challengesGetNoCredentials_data()
{
    QTest::addColumn<QByteArray>("challenge");
    QTest::newRow("Basic") << QByteArray("Basic realm=\"vdi\"");
    QTest::newRow("Digest") << QByteArray("Digest realm=\"vdi\", nonce=\"abc\", qop=\"auth\"");
    QTest::newRow("NTLM") << QByteArray("NTLM");
    QTest::newRow("Negotiate") << QByteArray("Negotiate");
}

void TestHostileHeaders::challengesGetNoCredentials()
{
    // A 401 with a sign-in challenge on the list ends the session as any 401
    // does; the client answers no challenge, with no credentials at all.
    QFETCH(QByteArray, challenge);
    MockFixture mock;
    Script script{401, json({{"code", 401}}).toStdString()};
    script.rawHeaders = ("WWW-Authenticate: " + challenge + "\r\n").toStdString();
    mock.script(QStringLiteral("GET"), QStringLiteral("/api/v1/users/demo/vms"), script);

    LoginWindow window;
    window.show();
    QVERIFY(LoginFlow::logIn(window, mock.address()));
    QTRY_COMPARE(LoginFlow::currentPage(window), 0);
    QCOMPARE(errorText(window), expiredText);
    QTest::qWait(300);
    const QList<vdimock::Request> lists = mock.requests(QStringLiteral("GET"), QStringLiteral("/api/v1/users/"));
    QCOMPARE(lists.size(), 1);
    QVERIFY(MockFixture::header(lists.first(), QStringLiteral("authorization")).startsWith(QLatin1String("Bearer ")));
}

void TestHostileHeaders::onlyHttp11IsOffered()
{
    // The client never offers HTTP/2: Qt's HTTP/2 merges header blocks of
    // any size on the window's thread.
    MockFixture mock;
    LoginWindow window;
    window.show();
    QVERIFY(LoginFlow::logIn(window, mock.address()));
    QTRY_COMPARE(cardIds(window).size(), 4);
    const auto offers = mock.server().offeredProtocols();
    for (const std::vector<std::string> &offer : offers)
        QVERIFY(std::find(offer.begin(), offer.end(), "h2") == offer.end());
}

QTEST_MAIN(TestHostileHeaders)
#include "tst_hostileheaders.moc"
