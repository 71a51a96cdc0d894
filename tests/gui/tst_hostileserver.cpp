#include "app/loginwindow.h"
#include "logcapture.h"
#include "loginflow.h"
#include "memoryuse.h"
#include "mockfixture.h"
#include "modalcatcher.h"
#include "net/transport.h"
#include "session/api.h"
#include "settings/secretstore.h"
#include "testenv.h"
#include "vms/vmlistbuilder.h"
#include "widgetlookup.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFrame>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>

using vdimock::Script;

// The client against a server that misbehaves, and the session as a
// boundary: server text stays text, every request is bounded in time and
// size, a token that would inject headers is refused, an address the rules
// reject is never contacted, and nothing of an ended session acts on the
// next one.
class TestHostileServer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void rejectedAddressIsNeverContacted_data();
    void rejectedAddressIsNeverContacted();
    void machineNameIsPlainText_data();
    void machineNameIsPlainText();
    void passwordMessageIsPlainText();
    void token_data();
    void token();
    void emptyTokenSendsNothing();
    void heartbeatLines_data();
    void heartbeatLines();
    void compressedReplies();
    void bodyPastItsLimit_data();
    void bodyPastItsLimit();
    void endlessBody_data();
    void endlessBody();
    void healthCheckDeadline_data();
    void healthCheckDeadline();
    void stalledRequestsAreGivenUp();
    void backAbortsTheSessionsRequests_data();
    void backAbortsTheSessionsRequests();
    void userRequestsGoAheadOfHungQueries_data();
    void userRequestsGoAheadOfHungQueries();
    void redirectToAnotherOrigin_data();
    void redirectToAnotherOrigin();
    void sessionBoundary_data();
    void sessionBoundary();
    void autoLoginWhileLoginRuns();
    void headerBlocks_data();
    void headerBlocks();
    void cookiesStayInTheirSession();
    void challengesGetNoCredentials_data();
    void challengesGetNoCredentials();
    void onlyHttp11IsOffered();
    void cutOffDropsTheConnectionFirst_data();
    void cutOffDropsTheConnectionFirst();
    void serverFieldEditedDuringLogin_data();
    void serverFieldEditedDuringLogin();
    void listSizes_data();
    void listSizes();
    void startPendingAtBackComesBackEnabled();
    void backWhileBuildingDropsThePartList();
    void hugeListStaysWithinItsBudget();
};

namespace {

const QString formatText = QStringLiteral("Invalid server address format. Please enter domain or IP (e.g., "
                                          "vdi.example.com or 192.168.1.60)");
const QString invalidLogin = QStringLiteral("Invalid username or password");
const QString expiredText = QStringLiteral("Token expired, please login again");

QPushButton *button(QWidget &window, const char *name)
{
    return child<QPushButton>(window, QString::fromLatin1(name));
}

QString errorText(QWidget &window)
{
    return child<QLabel>(window, QStringLiteral("errorLabel"))->text();
}

// The ids of the cards on the page (replaced cards are hidden at once).
QStringList cardIds(QWidget &window)
{
    QStringList ids;
    const QList<QFrame *> frames = window.findChildren<QFrame *>();
    for (QFrame *frame : frames) {
        if (frame->objectName().startsWith(QLatin1String("vmCard_")) && !frame->isHidden())
            ids.append(frame->objectName().mid(7));
    }
    ids.sort();
    return ids;
}

// Types the demo user's login and clicks Login, without waiting.
void startLogin(QWidget &window, const MockFixture &mock)
{
    LoginFlow::fillForm(window, mock.address(), QStringLiteral("demo"), QStringLiteral("demo-password"));
    LoginFlow::clickLogin(window);
}

// Clicks a button once it is laid out (a card's buttons get their place
// when the page is laid out after the list arrived).
void click(QWidget &window, const QString &name)
{
    QPushButton *target = nullptr;
    QTRY_VERIFY2((target = findWidget<QPushButton>(window, name)) && target->isVisible() && !target->rect().isEmpty(),
                 qPrintable(name));
    QTest::mouseClick(target, Qt::LeftButton);
}

QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Requests received after the first n.
QList<vdimock::Request> requestsAfter(MockFixture &mock, int n)
{
    return mock.requests().mid(n);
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

// The limits of one kind, shortened for one test and put back after it.
class ShortLimits
{
public:
    ShortLimits(RequestKind kind, RequestLimits limits) : kind(kind) { overrideRequestLimits(kind, limits); }
    ~ShortLimits() { overrideRequestLimits(kind, RequestLimits()); }

private:
    RequestKind kind;
};

// The card limit of the list, lowered for one test and put back after it.
class ShortCardLimit
{
public:
    explicit ShortCardLimit(int limit) { VmListBuilder::overrideCardLimit(limit); }
    ~ShortCardLimit() { VmListBuilder::overrideCardLimit(0); }
};

// A list reply of n machines (ids from 5000 on; their status queries get
// HTTP 404), each name nameLength characters long.
QByteArray listOf(int machines, int nameLength = 12)
{
    QByteArray body = R"({"code":0,"data":[)";
    body.reserve(machines * (nameLength + 32) + 32);
    for (int i = 0; i < machines; ++i) {
        if (i > 0)
            body += ',';
        QByteArray name = "Machine " + QByteArray::number(i) + ' ';
        name += QByteArray(qMax<qsizetype>(0, nameLength - name.size()), 'n');
        body += R"({"vmid":)" + QByteArray::number(5000 + i) + R"(,"vm_name":")" + name.left(nameLength) + "\"}";
    }
    return body + "]}";
}

QString listStatus(QWidget &window)
{
    auto *label = child<QLabel>(window, QStringLiteral("vmListStatusLabel"));
    return label->isHidden() ? QString() : label->text();
}

bool noClientStarted(QWidget &window)
{
    return !window.findChild<QProcess *>(QStringLiteral("rdpProcess"));
}

} // namespace

void TestHostileServer::initTestCase()
{
    TestEnv::enableTestLocations();
}

void TestHostileServer::init()
{
    TestEnv::resetStore();
}

void TestHostileServer::cleanup()
{
    qunsetenv("VDI_STANDIN_MODE");
}

void TestHostileServer::rejectedAddressIsNeverContacted_data()
{
    QTest::addColumn<QString>("pattern"); // %1: the mock server's "127.0.0.1:<port>"
    QTest::newRow("scheme") << "http://%1";
    QTest::newRow("secure scheme") << "https://%1";
    QTest::newRow("trailing slash") << "%1/";
    QTest::newRow("path") << "%1/portal";
    QTest::newRow("user information") << "user@%1";
}

void TestHostileServer::rejectedAddressIsNeverContacted()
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

void TestHostileServer::machineNameIsPlainText_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("markup and a link") << "<b>Desk</b> <a href=\"https://example.invalid/\">click</a>";
    QTest::newRow("fake notice") << "Desk<br><font color=red>Session expired, log in again</font>";
    QTest::newRow("local file") << "<img src=\"/dev/zero\" width=100>";
    QTest::newRow("deep nesting") << QString(QStringLiteral("<div>")).repeated(20000);
    QTest::newRow("entities and lines") << "A &amp; B\nsecond line";
}

void TestHostileServer::machineNameIsPlainText()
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

void TestHostileServer::passwordMessageIsPlainText()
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

void TestHostileServer::token_data()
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

void TestHostileServer::token()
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

void TestHostileServer::emptyTokenSendsNothing()
{
    MockFixture mock;
    LoginWindow window;
    window.show();
    ModalCatcher catcher;
    QVERIFY(LoginFlow::logIn(window, mock.address()));
    QTRY_COMPARE(cardIds(window), QStringList({"101", "102", "103", "104"}));
    click(window, QStringLiteral("backButton"));

    // A login envelope with code 0 and no data: a session without a token.
    // The cards of the session before stay on the page.
    mock.script(QStringLiteral("POST"), QStringLiteral("/api/v1/auth/login"), Script{200, "{\"code\":0}"});
    QVERIFY(LoginFlow::logIn(window, mock.address()));
    const int afterLogin = int(mock.requests().size());
    QTest::qWait(300);
    click(window, QStringLiteral("refreshButton"));
    click(window, QStringLiteral("vmStartButton_101"));
    QTest::qWait(300);
    QVERIFY(requestsAfter(mock, afterLogin).isEmpty()); // no heartbeat, list, status or start

    // Connect sends regardless, with the bearer word alone, and the 401
    // ends the session.
    click(window, QStringLiteral("vmConnectButton_101"));
    QVERIFY(mock.waitForRequests(QStringLiteral("GET"), QStringLiteral("/api/v1/vm/101/rdp")));
    const vdimock::Request rdp = mock.requests(QStringLiteral("GET"), QStringLiteral("/api/v1/vm/101/rdp")).first();
    QCOMPARE(MockFixture::header(rdp, QStringLiteral("authorization")).trimmed(), QStringLiteral("Bearer"));
    QTRY_COMPARE(LoginFlow::currentPage(window), 0);
    QCOMPARE(errorText(window), expiredText);
    QCOMPARE(catcher.count(), 0);
}

void TestHostileServer::heartbeatLines_data()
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

void TestHostileServer::heartbeatLines()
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

// A server that compresses its replies: the client reads them as it reads
// plain ones.
void TestHostileServer::compressedReplies()
{
    MockFixture mock;
    if (!mock.server().compressReplies(true))
        QSKIP("the mock server is built without compression");
    LoginWindow window;
    window.show();
    QVERIFY(LoginFlow::logIn(window, mock.address()));
    QTRY_COMPARE(cardIds(window), QStringList({"101", "102", "103", "104"}));
    QTRY_COMPARE(child<QLabel>(window, QStringLiteral("vmStatusLabel_103"))->text(), QStringLiteral("Paused"));
    QTRY_VERIFY(!child<QPushButton>(window, QStringLiteral("vmRestoreButton_101"))->isHidden());
    QVERIFY(child<QPushButton>(window, QStringLiteral("vmRestoreButton_102"))->isHidden());
    const vdimock::Request list = mock.requests(QStringLiteral("GET"), QStringLiteral("/api/v1/users/")).first();
    QVERIFY(!MockFixture::header(list, QStringLiteral("accept-encoding")).isEmpty());
}

void TestHostileServer::bodyPastItsLimit_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("compressed");

    // Each body would do its work but for its size.
    // Each body would do its work but for its size. Compressed, a body
    // comes in far fewer bytes than its limit: the limit holds for the body
    // as read.
    const QByteArray login = R"({"code":0,"data":{"token":"t","username":"demo"}})" + QByteArray(64 * 1024, ' ');
    const QByteArray status = R"({"code":0,"data":{"status":"running"}})" + QByteArray(64 * 1024, ' ');
    QTest::newRow("health answer") << "/api/v1/auth/health"
                                   << "ok" + QByteArray(4 * 1024, ' ') << false;
    QTest::newRow("login envelope") << "/api/v1/auth/login" << login << false;
    QTest::newRow("login envelope, compressed") << "/api/v1/auth/login" << login << true;
    QTest::newRow("status") << "/api/v1/vm/102/currentstatus" << status << false;
    QTest::newRow("status, compressed") << "/api/v1/vm/102/currentstatus" << status << true;
    QTest::newRow("RDP file") << "/api/v1/vm/101/rdp" << QByteArray(1024 * 1024 + 1, 'r') << false;
    QTest::newRow("RDP file, compressed") << "/api/v1/vm/101/rdp" << QByteArray(1024 * 1024 + 1, 'r') << true;
}

void TestHostileServer::bodyPastItsLimit()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(bool, compressed);
    MockFixture mock;
    if (!mock.server().compressReplies(compressed))
        QSKIP("the mock server is built without compression");
    const QString method = path.endsWith(QLatin1String("login")) ? QStringLiteral("POST") : QStringLiteral("GET");
    Script script{200, body.toStdString()};
    script.contentType = "text/plain";
    mock.script(method, path, script);

    LogCapture log;
    LoginWindow window;
    window.show();
    ModalCatcher catcher;
    startLogin(window, mock);

    if (path.contains(QLatin1String("/auth/health"))) {
        QTRY_VERIFY(button(window, "loginButton")->isEnabled());
        QCOMPARE(errorText(window), QStringLiteral("Network error, please check server address"));
        QCOMPARE(mock.count(QStringLiteral("POST"), QStringLiteral("/api/v1/auth/login")), 0);
        return;
    }
    if (path.contains(QLatin1String("/auth/login"))) {
        QTRY_VERIFY(button(window, "loginButton")->isEnabled());
        QCOMPARE(errorText(window), invalidLogin);
        QCOMPARE(LoginFlow::currentPage(window), 0);
        return;
    }
    QTRY_COMPARE(LoginFlow::currentPage(window), 1);
    QTRY_COMPARE(cardIds(window).size(), 4);
    if (path.contains(QLatin1String("currentstatus"))) {
        QTRY_COMPARE(mock.count(QStringLiteral("GET"), QStringLiteral("/api/v1/vm/101/hasmilestone")) +
                         mock.count(QStringLiteral("GET"), QStringLiteral("/api/v1/vm/103/hasmilestone")) +
                         mock.count(QStringLiteral("GET"), QStringLiteral("/api/v1/vm/104/hasmilestone")),
                     3);
        QTest::qWait(300);
        QCOMPARE(child<QLabel>(window, QStringLiteral("vmStatusLabel_102"))->text(), QStringLiteral("Unknown"));
        QCOMPARE(mock.count(QStringLiteral("GET"), QStringLiteral("/api/v1/vm/102/hasmilestone")), 0);
        return;
    }
    click(window, QStringLiteral("vmConnectButton_101"));
    QVERIFY(catcher.waitForBoxes(1));
    QCOMPARE(catcher.boxes().first().text, QStringLiteral("Connection failed"));
    QCOMPARE(mock.count(QStringLiteral("GET"), QStringLiteral("/api/v1/vm/101/login")), 0);
    QVERIFY(noClientStarted(window));
}

void TestHostileServer::endlessBody_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("dripMs");

    QTest::newRow("health answer") << "/api/v1/auth/health" << 0;
    QTest::newRow("machine list") << "/api/v1/users/demo/vms" << 0;
    QTest::newRow("RDP file") << "/api/v1/vm/101/rdp" << 0;
    QTest::newRow("status, dripping") << "/api/v1/vm/102/currentstatus" << 20;
}

void TestHostileServer::endlessBody()
{
    // A body without end is cut off at its limit (or its deadline, shortened
    // here for the dripping one), and memory does not grow with it.
    QFETCH(QString, path);
    QFETCH(int, dripMs);
    const ShortLimits statusLimits(RequestKind::VmStatus, {1500, 0});
    const ShortLimits listLimits(RequestKind::VmList, {0, 1024 * 1024});
    MockFixture mock;
    Script script{200, "{\"code\":0,\"data\":"};
    script.endlessBody = true;
    script.dripIntervalMs = dripMs;
    script.contentType = "application/octet-stream";
    mock.script(QStringLiteral("GET"), path, script);

    LoginWindow window;
    window.show();
    ModalCatcher catcher;
    const qint64 before = MemoryUse::currentKiB();
    startLogin(window, mock);
    if (path.contains(QLatin1String("health"))) {
        QTRY_VERIFY(button(window, "loginButton")->isEnabled());
        QCOMPARE(errorText(window), QStringLiteral("Network error, please check server address"));
    } else {
        QTRY_COMPARE(LoginFlow::currentPage(window), 1);
    }
    if (path.endsWith(QLatin1String("/vms"))) {
        QLabel *status = child<QLabel>(window, QStringLiteral("vmListStatusLabel"));
        QTRY_COMPARE(status->text(), QStringLiteral("The machine list is too large to show"));
    }
    if (path.endsWith(QLatin1String("/rdp"))) {
        QTRY_COMPARE(cardIds(window).size(), 4);
        click(window, QStringLiteral("vmConnectButton_101"));
        QVERIFY(catcher.waitForBoxes(1));
        QCOMPARE(catcher.boxes().first().text, QStringLiteral("Connection failed"));
        QCOMPARE(mock.count(QStringLiteral("GET"), QStringLiteral("/api/v1/vm/101/login")), 0);
    }
    if (path.endsWith(QLatin1String("currentstatus"))) {
        QTRY_COMPARE(cardIds(window).size(), 4);
        QTest::qWait(2000);
        QCOMPARE(child<QLabel>(window, QStringLiteral("vmStatusLabel_102"))->text(), QStringLiteral("Unknown"));
    }
    if (before > 0)
        QVERIFY2(MemoryUse::currentKiB() - before < 64 * 1024, QByteArray::number(MemoryUse::currentKiB() - before));
}

void TestHostileServer::healthCheckDeadline_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("never answers") << 0;
    QTest::newRow("drips its answer") << 1;
    QTest::newRow("headers without end") << 2;
    QTest::newRow("drips its headers") << 3;
}

void TestHostileServer::healthCheckDeadline()
{
    // However the server stalls, "Logging in..." lasts no longer than the
    // health check's 5 s, and memory does not grow meanwhile.
    QFETCH(int, kind);
    MockFixture mock;
    Script script{200, "o"};
    script.times = 1;
    script.neverAnswer = kind == 0;
    script.endlessBody = kind == 1;
    script.dripIntervalMs = kind == 1 || kind == 3 ? 400 : 0;
    script.endlessHeaders = kind >= 2;
    mock.script(QStringLiteral("GET"), QStringLiteral("/api/v1/auth/health"), script);
    LoginWindow window;
    ModalCatcher catcher;
    LoginFlow::fillForm(window, mock.address(), QStringLiteral("demo"), QStringLiteral("demo-password"));
    const qint64 before = MemoryUse::currentKiB();
    QElapsedTimer clock;
    clock.start();
    LoginFlow::clickLogin(window);
    QCOMPARE(button(window, "loginButton")->text(), QStringLiteral("Logging in..."));
    QTRY_VERIFY_WITH_TIMEOUT(button(window, "loginButton")->isEnabled(), 8000);
    QVERIFY2(clock.elapsed() <= 5600, QByteArray::number(clock.elapsed()));
    QCOMPARE(errorText(window), QStringLiteral("Network error, please check server address"));
    if (before > 0)
        QVERIFY2(MemoryUse::currentKiB() - before < 64 * 1024, QByteArray::number(MemoryUse::currentKiB() - before));

    // The server answers again: the next login gets through.
    QVERIFY(LoginFlow::logIn(window, mock.address()));
}

void TestHostileServer::stalledRequestsAreGivenUp()
{
    // More stalled list requests than connections to one host, each given
    // up at a short deadline: the next Refresh and heartbeat still arrive.
    const QString list = QStringLiteral("/api/v1/users/demo/vms");
    MockFixture mock;
    LogCapture log;
    LoginWindow window;
    window.show();
    QVERIFY(LoginFlow::logIn(window, mock.address()));
    QTRY_COMPARE(cardIds(window).size(), 4);
    QLabel *status = child<QLabel>(window, QStringLiteral("vmListStatusLabel"));

    // First every connection to the server is made, by lists that fail
    // slowly (and leave the cards alone), so the short deadline below does
    // not hold the TLS handshakes of new connections: under Wine each one
    // costs the client some 0.2 s of processor time, and six of them take
    // longer together than the deadline.
    Script slowFailure{200, R"({"code":1})"};
    slowFailure.delayMs = 400;
    slowFailure.times = 7;
    mock.script(QStringLiteral("GET"), list, slowFailure);
    for (int i = 0; i < 7; ++i)
        click(window, QStringLiteral("refreshButton"));
    QTRY_COMPARE_WITH_TIMEOUT(mock.count(QStringLiteral("GET"), list), 1 + 7, 10000);
    QTRY_COMPARE(status->text(), QStringLiteral("Server error"));
    const int before = mock.count(QStringLiteral("GET"), list);

    const ShortLimits limits(RequestKind::VmList, {1000, 0});
    Script silent;
    silent.neverAnswer = true;
    mock.script(QStringLiteral("GET"), list, silent);
    for (int i = 0; i < 7; ++i)
        click(window, QStringLiteral("refreshButton"));
    QTRY_COMPARE_WITH_TIMEOUT(status->text(), QStringLiteral("Network error, please check server address"), 4000);
    QVERIFY2(mock.count(QStringLiteral("GET"), list) - before >= 6,
             QByteArray::number(mock.count(QStringLiteral("GET"), list) - before));
    QTest::qWait(1200); // every one of them is given up by now
    mock.server().clearScripts();

    QElapsedTimer clock;
    clock.start();
    click(window, QStringLiteral("refreshButton"));
    QTRY_COMPARE_WITH_TIMEOUT(cardIds(window).size(), 4, 3000);
    auto *heartbeat = window.findChild<QTimer *>(QStringLiteral("heartbeatTimer"));
    QVERIFY(heartbeat);
    log.clear();
    heartbeat->start(50);
    QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("Heartbeat successful")), 3000);
    QVERIFY(clock.elapsed() < 4000);
}

void TestHostileServer::backAbortsTheSessionsRequests_data()
{
    QTest::addColumn<int>("machines");
    QTest::newRow("list refreshes") << 0;
    QTest::newRow("status queries of 150 machines") << 150;
}

void TestHostileServer::backAbortsTheSessionsRequests()
{
    // More silent requests than connections to one host: Back gives them
    // all up at once, so the next login need not wait for their deadline.
    QFETCH(int, machines);
    MockFixture mock;
    Script silent;
    silent.neverAnswer = true;
    QString user = QStringLiteral("demo");
    QString path = QStringLiteral("/api/v1/users/demo/vms");
    if (machines > 0) {
        user = QStringLiteral("many");
        mock.server().addUser("many", "many-password");
        for (int i = 0; i < machines; ++i) {
            vdimock::Machine machine;
            machine.id = 7000 + i;
            machine.name = "Machine " + std::to_string(i);
            mock.server().addMachine("many", machine);
            mock.script(QStringLiteral("GET"), QStringLiteral("/api/v1/vm/%1/currentstatus").arg(machine.id), silent);
        }
        path = QStringLiteral("/api/v1/vm/*"); // only status queries: none answers
    } else {
        mock.script(QStringLiteral("GET"), path, silent);
    }
    LoginWindow window;
    window.show();
    QVERIFY(LoginFlow::logIn(window, mock.address(), user, user + QStringLiteral("-password")));
    if (machines == 0) {
        for (int i = 0; i < 7; ++i)
            click(window, QStringLiteral("refreshButton"));
    }
    // Status queries take at most backgroundConnections of the six.
    QTRY_VERIFY(mock.count(QStringLiteral("GET"), path) >= (machines > 0 ? backgroundConnections : 6));
    // Every connection waits for an answer that never comes: what was sent
    // has arrived. Aborting those requests sends nothing new of the session
    // that ended (no query that was waiting for a free connection goes out).
    QTest::qWait(200);
    const int sentInSession = mock.count(QStringLiteral("GET"), path);
    click(window, QStringLiteral("backButton"));
    QTest::qWait(300);
    QCOMPARE(mock.count(QStringLiteral("GET"), path), sentInSession);
    mock.server().clearScripts();

    QElapsedTimer clock;
    clock.start();
    QVERIFY(LoginFlow::logIn(window, mock.address(), QStringLiteral("demo"), QStringLiteral("demo-password"), 3000));
    QTRY_COMPARE_WITH_TIMEOUT(cardIds(window).size(), 4, 3000);
    QVERIFY2(clock.elapsed() < 4000, QByteArray::number(clock.elapsed()));
}

void TestHostileServer::userRequestsGoAheadOfHungQueries_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("path");
    QTest::newRow("Connect") << "vmConnectButton_7003"
                             << "GET"
                             << "/api/v1/vm/7003/rdp";
    QTest::newRow("Refresh") << "refreshButton"
                             << "GET"
                             << "/api/v1/users/many/vms";
}

void TestHostileServer::userRequestsGoAheadOfHungQueries()
{
    // Thirty cards whose status queries never answer: what the user asks
    // for reaches the server at once, not after the queries' deadline.
    QFETCH(QString, button);
    QFETCH(QString, method);
    QFETCH(QString, path);
    MockFixture mock;
    Script silent;
    silent.neverAnswer = true;
    mock.server().addUser("many", "many-password");
    for (int i = 0; i < 30; ++i) {
        vdimock::Machine machine;
        machine.id = 7000 + i;
        machine.name = "Machine " + std::to_string(i);
        mock.server().addMachine("many", machine);
        mock.script(QStringLiteral("GET"), QStringLiteral("/api/v1/vm/%1/currentstatus").arg(machine.id), silent);
    }
    LoginWindow window;
    ModalCatcher catcher;
    window.show();
    QVERIFY(LoginFlow::logIn(window, mock.address(), QStringLiteral("many"), QStringLiteral("many-password")));
    QTRY_VERIFY(mock.count(QStringLiteral("GET"), QStringLiteral("/api/v1/vm/*")) >= backgroundConnections);
    const int before = mock.count(method, path);
    QElapsedTimer clock;
    clock.start();
    click(window, button);
    QVERIFY(mock.waitForRequests(method, path, before + 1, 5000));
    // Well within the status queries' 30 s (and the stall time).
    QVERIFY2(clock.elapsed() < 3000, QByteArray::number(clock.elapsed()));
}

void TestHostileServer::redirectToAnotherOrigin_data()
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

void TestHostileServer::redirectToAnotherOrigin()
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
enum Scenario {
    LateListAfterBack,
    Late401AfterBack,
    BackEndsConnect,
    ExpiryEndsConnect,
    OvertakenConnectHonours401,
    PasswordChangeAfterExpiry,
};
}

void TestHostileServer::sessionBoundary_data()
{
    QTest::addColumn<int>("scenario");
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("label");

    QTest::newRow("late list from before Back") << int(LateListAfterBack) << 1 << "";
    QTest::newRow("late 401 from before Back") << int(Late401AfterBack) << 1 << "";
    QTest::newRow("Back ends a Connect") << int(BackEndsConnect) << 0 << "";
    QTest::newRow("expiry ends a Connect") << int(ExpiryEndsConnect) << 0 << expiredText;
    QTest::newRow("overtaken Connect honours 401") << int(OvertakenConnectHonours401) << 0 << expiredText;
    QTest::newRow("password change after expiry") << int(PasswordChangeAfterExpiry) << 0 << expiredText;
}

void TestHostileServer::sessionBoundary()
{
    QFETCH(int, scenario);
    QFETCH(int, page);
    QFETCH(QString, label);
    qputenv("VDI_STANDIN_MODE", "exit");

    MockFixture mock;
    LogCapture log;
    LoginWindow window;
    window.show();
    ModalCatcher catcher;
    const QByteArray rdp = "full address:s:vm\r\n";
    const QString demoList = QStringLiteral("/api/v1/users/demo/vms");
    int mark = 0;

    switch (Scenario(scenario)) {
    case LateListAfterBack:
    case Late401AfterBack: {
        const bool expiry = scenario == Late401AfterBack;
        const QByteArray list = R"({"code":0,"data":[{"vmid":101,"vm_name":"Office Desktop"}]})";
        Script slow = expiry ? Script{401, "{\"code\":401}"} : Script{200, list.toStdString()};
        slow.delayMs = 1500;
        slow.times = 1;
        mock.script(QStringLiteral("GET"), demoList, slow);
        QVERIFY(LoginFlow::logIn(window, mock.address()));
        QVERIFY(mock.waitForRequests(QStringLiteral("GET"), demoList));
        click(window, QStringLiteral("backButton"));
        mark = int(mock.requests().size());
        const QString user = expiry ? QStringLiteral("demo") : QStringLiteral("other");
        QVERIFY(LoginFlow::logIn(window, mock.address(), user, user + QStringLiteral("-password")));
        const QStringList expected = expiry ? QStringList({"101", "102", "103", "104"}) : QStringList({"201"});
        QTRY_COMPARE(cardIds(window), expected);
        QTest::qWait(1800);
        QCOMPARE(cardIds(window), expected);
        QVERIFY(child<QLabel>(window, QStringLiteral("errorLabel"))->isHidden());
        // No status query for the other user's machines with this token.
        for (const vdimock::Request &request : requestsAfter(mock, mark)) {
            const QString path = QString::fromStdString(request.path);
            if (path.startsWith(QLatin1String("/api/v1/vm/")))
                QVERIFY2(expected.contains(path.section(QLatin1Char('/'), 4, 4)), qPrintable(path));
        }
        break;
    }
    case BackEndsConnect:
    case ExpiryEndsConnect: {
        Script slow{200, rdp.toStdString(), "application/x-rdp"};
        slow.delayMs = 1500;
        slow.times = 1;
        mock.script(QStringLiteral("GET"), QStringLiteral("/api/v1/vm/101/rdp"), slow);
        QVERIFY(LoginFlow::logIn(window, mock.address()));
        QTRY_COMPARE(cardIds(window).size(), 4);
        click(window, QStringLiteral("vmConnectButton_101"));
        QVERIFY(mock.waitForRequests(QStringLiteral("GET"), QStringLiteral("/api/v1/vm/101/rdp")));
        if (scenario == BackEndsConnect) {
            click(window, QStringLiteral("backButton"));
        } else {
            mock.script(QStringLiteral("POST"), QStringLiteral("/api/v1/vm/102/start"), Script{401, "{\"code\":401}"});
            click(window, QStringLiteral("vmStartButton_102"));
            QTRY_COMPARE(LoginFlow::currentPage(window), 0);
        }
        QTest::qWait(2000);
        QCOMPARE(mock.count(QStringLiteral("GET"), QStringLiteral("/api/v1/vm/101/login")), 0);
        break;
    }
    case OvertakenConnectHonours401: {
        Script expired{401, "{}"};
        expired.delayMs = 800;
        expired.times = 1;
        mock.script(QStringLiteral("GET"), QStringLiteral("/api/v1/vm/101/rdp"), expired);
        Script slow{200, rdp.toStdString(), "application/x-rdp"};
        slow.delayMs = 2000;
        slow.times = 1;
        mock.script(QStringLiteral("GET"), QStringLiteral("/api/v1/vm/102/rdp"), slow);
        QVERIFY(LoginFlow::logIn(window, mock.address()));
        QTRY_COMPARE(cardIds(window).size(), 4);
        click(window, QStringLiteral("vmConnectButton_101"));
        QVERIFY(mock.waitForRequests(QStringLiteral("GET"), QStringLiteral("/api/v1/vm/101/rdp")));
        click(window, QStringLiteral("vmConnectButton_102"));
        QTRY_COMPARE_WITH_TIMEOUT(LoginFlow::currentPage(window), 0, 3000);
        QTest::qWait(2000);
        QCOMPARE(mock.count(QStringLiteral("GET"), QStringLiteral("/api/v1/vm/102/login")), 0);
        break;
    }
    case PasswordChangeAfterExpiry: {
        QVERIFY(LoginFlow::logIn(window, mock.address()));
        QTRY_COMPARE(cardIds(window).size(), 4);
        Script expired{401, "{\"code\":401}"};
        expired.delayMs = 500;
        expired.times = 1;
        mock.script(QStringLiteral("GET"), demoList, expired);
        click(window, QStringLiteral("refreshButton"));
        // The token expires while the dialog is open; the user confirms
        // after the window has gone back to the login page. (The list's 401
        // comes when it comes: behind the card queries, on connections that
        // may still be being made, it can take longer than a user would.)
        bool expiredWhileOpen = false;
        catcher.onDialog([&window, &expiredWhileOpen](QDialog *dialog) {
            auto *poll = new QTimer(dialog);
            QObject::connect(poll, &QTimer::timeout, dialog, [&window, &expiredWhileOpen, dialog, poll] {
                if (LoginFlow::currentPage(window) != 0)
                    return;
                poll->stop();
                expiredWhileOpen = true;
                for (const char *name : {"newPasswordEdit", "confirmPasswordEdit"})
                    dialog->findChild<QLineEdit *>(QLatin1String(name))->setText(QStringLiteral("Nw4pass"));
                dialog->accept();
            });
            poll->start(20);
            // Given up after a while, so a lost expiry fails the test below.
            QTimer::singleShot(15000, dialog, &QDialog::reject);
        });
        click(window, QStringLiteral("changePasswordButton"));
        QVERIFY(expiredWhileOpen);
        QTest::qWait(300);
        QCOMPARE(mock.count(QStringLiteral("PUT"), QStringLiteral("/api/v1/users/password")), 0);
        break;
    }
    }

    QCOMPARE(LoginFlow::currentPage(window), page);
    if (!label.isEmpty())
        QCOMPARE(errorText(window), label);
    QCOMPARE(catcher.count(), 0);
    QVERIFY(noClientStarted(window));
}

void TestHostileServer::autoLoginWhileLoginRuns()
{
    const auto stored = SecretStore::protect("demo-password");
    QVERIFY(stored);
    MockFixture mock;
    {
        QSettings settings(QStringLiteral("VDIClient"), QStringLiteral("Login"));
        settings.setValue(QStringLiteral("server"), mock.address());
        settings.setValue(QStringLiteral("username"), QStringLiteral("demo"));
        settings.setValue(QStringLiteral("password"), QString::fromStdString(*stored));
        settings.setValue(QStringLiteral("rememberPassword"), true);
        settings.setValue(QStringLiteral("autoLogin"), true);
    }
    Script slowHealth{200, "ok"};
    slowHealth.delayMs = 1200;
    slowHealth.times = 1;
    mock.script(QStringLiteral("GET"), QStringLiteral("/api/v1/auth/health"), slowHealth);

    LoginWindow window;
    window.show();
    // The user is quicker than the automatic login.
    LoginFlow::clickLogin(window);
    QVERIFY(!button(window, "loginButton")->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(LoginFlow::currentPage(window), 1, 5000);
    QTest::qWait(500);
    QCOMPARE(mock.count(QStringLiteral("GET"), QStringLiteral("/api/v1/auth/health")), 1);
    QCOMPARE(mock.count(QStringLiteral("POST"), QStringLiteral("/api/v1/auth/login")), 1);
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

void TestHostileServer::headerBlocks_data()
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

void TestHostileServer::headerBlocks()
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

void TestHostileServer::cookiesStayInTheirSession()
{
    // The cookies a server sets go back to it within the session that got
    // them, at most 50 and none over 4 KiB; the next session starts with
    // none of them, even for the same user.
    MockFixture mock;
    QByteArray many;
    for (int i = 0; i < 60; ++i)
        many += "Set-Cookie: c" + QByteArray::number(i) + "=v; Path=/\r\n";
    many += "Set-Cookie: huge=" + QByteArray(5000, 'h') + "; Path=/\r\n";
    Script first{200, "ok", "text/plain"};
    first.times = 1;
    first.rawHeaders = many.toStdString();
    mock.script(QStringLiteral("GET"), QStringLiteral("/api/v1/auth/health"), first);

    LoginWindow window;
    window.show();
    QVERIFY(LoginFlow::logIn(window, mock.address()));
    QTRY_COMPARE(cardIds(window).size(), 4);
    const vdimock::Request login = mock.requests(QStringLiteral("POST"), QStringLiteral("/api/v1/auth/login")).first();
    const QStringList sent = MockFixture::header(login, QStringLiteral("cookie")).split(QStringLiteral("; "));
    QCOMPARE(sent.size(), 50);
    QCOMPARE(sent.first(), QStringLiteral("c10=v"));
    QCOMPARE(sent.last(), QStringLiteral("c59=v"));
    const vdimock::Request list = mock.requests(QStringLiteral("GET"), QStringLiteral("/api/v1/users/")).first();
    QCOMPARE(MockFixture::header(list, QStringLiteral("cookie")).split(QStringLiteral("; ")), sent);

    // Every card query of the first session has arrived before it ends.
    const auto snapshotQueries = [&mock] {
        int count = 0;
        for (const vdimock::Request &request : mock.requests(QStringLiteral("GET"), QStringLiteral("/api/v1/vm/")))
            count += QString::fromStdString(request.path).endsWith(QLatin1String("/hasmilestone")) ? 1 : 0;
        return count;
    };
    QTRY_COMPARE(snapshotQueries(), 4);
    click(window, QStringLiteral("backButton"));
    QTRY_COMPARE(LoginFlow::currentPage(window), 0);
    Script second{200, "ok", "text/plain"};
    second.times = 1;
    second.rawHeaders = "Set-Cookie: other=two; Path=/\r\n";
    mock.script(QStringLiteral("GET"), QStringLiteral("/api/v1/auth/health"), second);
    mock.server().clearRequests();
    QVERIFY(LoginFlow::logIn(window, mock.address()));
    QTRY_COMPARE(cardIds(window).size(), 4);
    for (const vdimock::Request &request : mock.requests()) {
        const QString cookie = MockFixture::header(request, QStringLiteral("cookie"));
        QVERIFY2(request.path == "/api/v1/auth/health" ? cookie.isEmpty() : cookie == QStringLiteral("other=two"),
                 qPrintable(QString::fromStdString(request.path) + QLatin1Char(' ') + cookie.left(40)));
    }
}

void TestHostileServer::challengesGetNoCredentials_data()
{
    QTest::addColumn<QByteArray>("challenge");
    QTest::newRow("Basic") << QByteArray("Basic realm=\"vdi\"");
    QTest::newRow("Digest") << QByteArray("Digest realm=\"vdi\", nonce=\"abc\", qop=\"auth\"");
    QTest::newRow("NTLM") << QByteArray("NTLM");
    QTest::newRow("Negotiate") << QByteArray("Negotiate");
}

void TestHostileServer::challengesGetNoCredentials()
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

void TestHostileServer::onlyHttp11IsOffered()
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

void TestHostileServer::cutOffDropsTheConnectionFirst_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("path");
    QTest::newRow("login") << "POST"
                           << "/api/v1/auth/login";
    QTest::newRow("RDP file") << "GET"
                              << "/api/v1/vm/101/rdp";
    QTest::newRow("machine login") << "GET"
                                   << "/api/v1/vm/101/login";
    QTest::newRow("password change") << "PUT"
                                     << "/api/v1/users/password";
}

void TestHostileServer::cutOffDropsTheConnectionFirst()
{
    // A reply cut off at its size limit has its connection dropped before
    // the slot's message box shows: while the box is open the server has
    // stopped sending.
    QFETCH(QString, method);
    QFETCH(QString, path);
    MockFixture mock;
    Script endless{200, "{"};
    endless.endlessBody = true;
    mock.script(method, path, endless);

    LoginWindow window;
    window.show();
    bool boxSeen = false;
    bool sendingDuringBox = true;
    QTimer watch;
    connect(&watch, &QTimer::timeout, &window, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        auto *box = qobject_cast<QMessageBox *>(modal);
        if (auto *dialog = qobject_cast<QDialog *>(modal); dialog && !box) {
            for (const char *name : {"newPasswordEdit", "confirmPasswordEdit"}) {
                if (auto *edit = dialog->findChild<QLineEdit *>(QLatin1String(name)))
                    edit->setText(QStringLiteral("Nw4pass"));
            }
            dialog->accept();
            return;
        }
        if (!box || boxSeen)
            return;
        boxSeen = true;
        QElapsedTimer waited;
        waited.start();
        while (mock.server().rawAnswersUnderWay() > 0 && waited.elapsed() < 3000)
            QTest::qWait(20);
        sendingDuringBox = mock.server().rawAnswersUnderWay() > 0;
        box->accept();
    });
    watch.start(20);
    if (path.endsWith(QLatin1String("auth/login"))) {
        startLogin(window, mock);
    } else {
        QVERIFY(LoginFlow::logIn(window, mock.address()));
        QTRY_COMPARE(cardIds(window).size(), 4);
        click(window, path.endsWith(QLatin1String("password")) ? QStringLiteral("changePasswordButton")
                                                               : QStringLiteral("vmConnectButton_101"));
    }
    QTRY_VERIFY_WITH_TIMEOUT(boxSeen, 10000);
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QVERIFY(!sendingDuringBox);
    QVERIFY(noClientStarted(window));
}

void TestHostileServer::serverFieldEditedDuringLogin_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("path"); // the request under way while the field is edited
    QTest::newRow("during the health check") << "GET"
                                             << "/api/v1/auth/health";
    QTest::newRow("during the login request") << "POST"
                                              << "/api/v1/auth/login";
}

void TestHostileServer::serverFieldEditedDuringLogin()
{
    // The session goes on with the address checked when Login was pressed;
    // text typed meanwhile waits for the next Login.
    QFETCH(QString, method);
    QFETCH(QString, path);
    MockFixture mock;
    // The request answers late, as the server would answer it.
    const QByteArray token = QByteArray::fromStdString(mock.server().issueToken("demo"));
    const QByteArray answer = path.endsWith(QLatin1String("health"))
                                  ? "ok"
                                  : R"({"code":0,"data":{"token":")" + token + R"(","username":"demo"}})";
    Script slow{200, answer.toStdString()};
    slow.delayMs = 800;
    slow.times = 1;
    mock.script(method, path, slow);
    LoginWindow window;
    window.show();
    startLogin(window, mock);
    QVERIFY(mock.waitForRequests(method, path));
    auto *serverEdit = child<QLineEdit>(window, QStringLiteral("serverEdit"));
    serverEdit->selectAll();
    QTest::keyClicks(serverEdit, QStringLiteral("127.0.0.1:1"));

    QTRY_COMPARE_WITH_TIMEOUT(LoginFlow::currentPage(window), 1, 5000);
    QVERIFY(mock.waitForRequests(QStringLiteral("POST"), QStringLiteral("/api/v1/users/heartbeat")));
    QVERIFY(mock.waitForRequests(QStringLiteral("GET"), QStringLiteral("/api/v1/users/demo/vms")));
    QCOMPARE(serverEdit->text(), QStringLiteral("127.0.0.1:1"));
}

void TestHostileServer::listSizes_data()
{
    QTest::addColumn<int>("machines");
    QTest::addColumn<int>("bodyLimitKiB"); // 0: the kind's own
    QTest::addColumn<int>("cards");
    QTest::addColumn<QString>("status");   // empty: the status line is hidden
    QTest::addColumn<int>("thenMachines"); // > 0: a Refresh then brings this many

    // The card limit is 50 here.
    QTest::newRow("within the card limit") << 40 << 0 << 40 << QString() << 0;
    QTest::newRow("past the card limit") << 80 << 0 << 50 << "30 more machines are not shown" << 0;
    QTest::newRow("a list that fits takes the notice away") << 80 << 0 << 50 << "30 more machines are not shown" << 10;
    QTest::newRow("past the size limit") << 400 << 8 << 0 << "The machine list is too large to show" << 0;
}

void TestHostileServer::listSizes()
{
    QFETCH(int, machines);
    QFETCH(int, bodyLimitKiB);
    QFETCH(int, cards);
    QFETCH(QString, status);
    QFETCH(int, thenMachines);
    const ShortCardLimit cardLimit(50);
    const ShortLimits listLimits(RequestKind::VmList, {0, bodyLimitKiB * 1024});
    MockFixture mock;
    const QString path = QStringLiteral("/api/v1/users/demo/vms");
    mock.script(QStringLiteral("GET"), path, Script{200, listOf(machines).toStdString()});
    LoginWindow window;
    window.show();
    QVERIFY(LoginFlow::logIn(window, mock.address()));
    QTRY_COMPARE(listStatus(window), status);
    QTRY_COMPARE(cardIds(window).size(), cards);
    if (cards > 0)
        QCOMPARE(cardIds(window).first(), QStringLiteral("5000"));
    if (thenMachines == 0)
        return;
    mock.script(QStringLiteral("GET"), path, Script{200, listOf(thenMachines).toStdString()});
    click(window, QStringLiteral("refreshButton"));
    QTRY_COMPARE(cardIds(window).size(), thenMachines);
    QCOMPARE(listStatus(window), QString());
}

void TestHostileServer::startPendingAtBackComesBackEnabled()
{
    // A start still waiting for its answer when the session ends leaves the
    // card with its Start button enabled: the card stays on the page when
    // the next login's list fails.
    MockFixture mock;
    Script silent;
    silent.neverAnswer = true;
    mock.script(QStringLiteral("POST"), QStringLiteral("/api/v1/vm/101/start"), silent);
    LoginWindow window;
    window.show();
    QVERIFY(LoginFlow::logIn(window, mock.address()));
    click(window, QStringLiteral("vmStartButton_101"));
    QVERIFY(mock.waitForRequests(QStringLiteral("POST"), QStringLiteral("/api/v1/vm/101/start")));
    QVERIFY(!button(window, "vmStartButton_101")->isEnabled());
    click(window, QStringLiteral("backButton"));

    mock.script(QStringLiteral("GET"), QStringLiteral("/api/v1/users/demo/vms"), Script{500, "{}"});
    QVERIFY(LoginFlow::logIn(window, mock.address()));
    QTRY_COMPARE(listStatus(window), QStringLiteral("Network error, please check server address"));
    QCOMPARE(cardIds(window).size(), 4);
    QVERIFY(button(window, "vmStartButton_101")->isEnabled());
}

void TestHostileServer::backWhileBuildingDropsThePartList()
{
    // Back while a long list is still being built: the cards built so far
    // go, so the next login's failure does not stand over a few of them.
    MockFixture mock;
    const QString path = QStringLiteral("/api/v1/users/demo/vms");
    mock.script(QStringLiteral("GET"), path, Script{200, listOf(3000).toStdString()});
    LoginWindow window;
    window.show();
    QVERIFY(LoginFlow::logIn(window, mock.address()));
    auto *container = child<QWidget>(window, QStringLiteral("vmListContainer"));
    QTRY_VERIFY(!cardIds(window).isEmpty());
    QVERIFY(VmListBuilder::of(container)->isBuilding());
    QTest::mouseClick(button(window, "backButton"), Qt::LeftButton);
    QCOMPARE(cardIds(window), QStringList());

    mock.script(QStringLiteral("GET"), path, Script{500, "{}"});
    QVERIFY(LoginFlow::logIn(window, mock.address()));
    QTRY_COMPARE(listStatus(window), QStringLiteral("Network error, please check server address"));
    QCOMPARE(cardIds(window), QStringList());
    QVERIFY(!VmListBuilder::of(container)->isBuilding());
}

void TestHostileServer::hugeListStaysWithinItsBudget()
{
    // A list just within its size limit: 100 000 machines with names of 280
    // characters (31 MB). Only the first cards are built (the limit is
    // lowered to 1000 here, so the test stays short), memory grows by their
    // budget and the list's own bytes, and the window answers throughout.
    const ShortCardLimit cardLimit(1000);
    const int machines = 100000;
    const QByteArray list = listOf(machines, 280);
    QVERIFY(list.size() < 32 * 1024 * 1024);
    MockFixture mock;
    mock.script(QStringLiteral("GET"), QStringLiteral("/api/v1/users/demo/vms"), Script{200, list.toStdString()});

    LoginWindow window;
    window.show();
    QElapsedTimer sinceTick;
    qint64 longestStallMs = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&] { longestStallMs = qMax(longestStallMs, sinceTick.restart()); });
    const qint64 before = MemoryUse::currentKiB();
    QVERIFY(LoginFlow::logIn(window, mock.address()));
    sinceTick.start();
    ticker.start(10);
    QTRY_COMPARE_WITH_TIMEOUT(listStatus(window), QStringLiteral("99000 more machines are not shown"), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(cardIds(window).size(), 1000, 30000);
    QVERIFY(!VmListBuilder::of(child<QWidget>(window, QStringLiteral("vmListContainer")))->isBuilding());
    QTest::qWait(500);
    const qint64 grownKiB = MemoryUse::currentKiB() - before;
    qInfo("huge list: %s memory grew by %lld KiB, longest event-loop stall %lld ms", MemoryUse::measure(), grownKiB,
          longestStallMs);
    // 110 KB a card, and the list a few times over while it is read.
    if (before > 0)
        QVERIFY2(grownKiB < 1000 * 110 + 6 * 32 * 1024, QByteArray::number(grownKiB));
    QVERIFY2(longestStallMs < 2000, QByteArray::number(longestStallMs));
    // However long a loaded machine (or Wine) takes to send them: what counts
    // is how many go out.
    QTRY_COMPARE_WITH_TIMEOUT(mock.count(QStringLiteral("GET"), QStringLiteral("/api/v1/vm/*")), 1000, 30000);
}

QTEST_MAIN(TestHostileServer)
#include "tst_hostileserver.moc"
