// The session as a boundary: nothing of an ended session acts on the next
// one (late replies, aborted requests, a pending start, a half-built list,
// cookies), and a login under way keeps the address it was started with.

#include "app/loginwindow.h"
#include "hostileserver.h"
#include "logcapture.h"
#include "loginflow.h"
#include "mockfixture.h"
#include "modalcatcher.h"
#include "net/transport.h"
#include "settings/secretstore.h"
#include "testenv.h"
#include "vms/vmlistbuilder.h"
#include "widgetlookup.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QTest>
#include <QTimer>

using vdimock::Script;

class TestHostileSession : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void emptyTokenSendsNothing();
    void backAbortsTheSessionsRequests_data();
    void backAbortsTheSessionsRequests();
    void sessionBoundary_data();
    void sessionBoundary();
    void autoLoginWhileLoginRuns();
    void cookiesStayInTheirSession();
    void serverFieldEditedDuringLogin_data();
    void serverFieldEditedDuringLogin();
    void startPendingAtBackComesBackEnabled();
    void backWhileBuildingDropsThePartList();
};

namespace {

// Requests received after the first n.
QList<vdimock::Request> requestsAfter(MockFixture &mock, int n)
{
    return mock.requests().mid(n);
}

} // namespace

void TestHostileSession::initTestCase()
{
    TestEnv::enableTestLocations();
}

void TestHostileSession::init()
{
    TestEnv::resetStore();
}

void TestHostileSession::cleanup()
{
    qunsetenv("VDI_STANDIN_MODE");
}

void TestHostileSession::emptyTokenSendsNothing()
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

void TestHostileSession::backAbortsTheSessionsRequests_data()
{
    QTest::addColumn<int>("machines");
    QTest::newRow("list refreshes") << 0;
    QTest::newRow("status queries of 150 machines") << 150;
}

void TestHostileSession::backAbortsTheSessionsRequests()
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

void TestHostileSession::sessionBoundary_data()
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

void TestHostileSession::sessionBoundary()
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
        // The RDP file is held until the session has ended, however long
        // the expiry takes to come, so it always comes late.
        Script late{200, rdp.toStdString(), "application/x-rdp"};
        late.held = true;
        late.times = 1;
        mock.script(QStringLiteral("GET"), QStringLiteral("/api/v1/vm/101/rdp"), late);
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
        mock.server().releaseHeld();
        // The file came, and the ended session took it no further.
        QTRY_VERIFY(log.contains(QStringLiteral("onVmRdpFileReply: session ended")));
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

void TestHostileSession::autoLoginWhileLoginRuns()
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

void TestHostileSession::cookiesStayInTheirSession()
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

void TestHostileSession::serverFieldEditedDuringLogin_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("path"); // the request under way while the field is edited
    QTest::newRow("during the health check") << "GET"
                                             << "/api/v1/auth/health";
    QTest::newRow("during the login request") << "POST"
                                              << "/api/v1/auth/login";
}

void TestHostileSession::serverFieldEditedDuringLogin()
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

void TestHostileSession::startPendingAtBackComesBackEnabled()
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

void TestHostileSession::backWhileBuildingDropsThePartList()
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

QTEST_MAIN(TestHostileSession)
#include "tst_hostilesession.moc"
