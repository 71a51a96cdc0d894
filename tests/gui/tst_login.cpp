/*
 * Runs a real login window against a mock server and compares what the user sees with what the
 * server received. A test scripts the server's replies first, then fills the form and clicks, and
 * waits on the event loop for the button, the page or a message box to change. The requests
 * recorded by the mock show what was sent or held back, and the captured log is searched for
 * expected lines and for secrets. Each test builds its own mock and window, while the stored
 * settings are shared and therefore reset before every run.
 */
#include "app/loginwindow.h"
#include "logcapture.h"
#include "loginflow.h"
#include "mockfixture.h"
#include "modalcatcher.h"
#include "testenv.h"
#include "widgetlookup.h"

#include <QCheckBox>
#include <QDialog>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using vdimock::Script;

// The session against the HTTPS mock server: login and every way it fails,
// the heartbeat, the end of a session, and the password change.
class TestLogin : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    // Qt Test pairs a slot with the _data slot of the same name and runs it once for each row, so
    // the two must be renamed together.
    void emptyField_data();
    void emptyField();
    void loginFailure_data();
    void loginFailure();
    void healthCheckTimesOut();
    void loginTimesOut();
    void healthyBodyWithWhiteSpace();
    void untrustedCertificate();
    void success();
    void expiryVersusHeartbeat();
    void back_data();
    void back();
    void changePassword_data();
    void changePassword();
    void changePasswordNeedsSession();
    void changePasswordCancelled();
    void changedPasswordLogsInAgain();

private:
    static QString errorText(LoginWindow &window) { return child<QLabel>(window, "errorLabel")->text(); }
    static QPushButton *loginButton(LoginWindow &window) { return child<QPushButton>(window, "loginButton"); }
    // Waits for the login to end (the button is given back) without a page switch.
    static bool waitForIdle(LoginWindow &window, int timeoutMs = 10000)
    {
        // Use this for logins that fail. After a successful one the button stays disabled, so the
        // wait would run to its timeout and return false.
        return QTest::qWaitFor([&] { return loginButton(window)->isEnabled(); }, timeoutMs);
    }
};

void TestLogin::initTestCase()
{
    TestEnv::enableTestLocations();
}

void TestLogin::init()
{
    // Qt Test calls init() before each data row as well as before each test function, so no row
    // starts with settings left behind by the one before.
    TestEnv::resetStore();
}

void TestLogin::emptyField_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("message");
    // The object name of the field that must have the focus once the alert has been dealt with.
    QTest::addColumn<QString>("focused");

    QTest::newRow("server") << ""
                            << "demo"
                            << "pw"
                            << "Please enter server address"
                            << "serverEdit";
    // Blanks alone count as an empty field and give the same message and focus as the row above.
    QTest::newRow("server of blanks") << "   "
                                      << "demo"
                                      << "pw"
                                      << "Please enter server address"
                                      << "serverEdit";
    QTest::newRow("username") << "127.0.0.1"
                              << ""
                              << "pw"
                              << "Please enter username"
                              << "usernameEdit";
    QTest::newRow("password") << "127.0.0.1"
                              << "demo"
                              << ""
                              << "Please enter password"
                              << "passwordEdit";
    QTest::newRow("password of blanks") << "127.0.0.1"
                                        << "demo"
                                        << "   "
                                        << "Please enter password"
                                        << "passwordEdit";
}

void TestLogin::emptyField()
{
    QFETCH(QString, server);
    QFETCH(QString, username);
    QFETCH(QString, password);
    QFETCH(QString, message);
    QFETCH(QString, focused);

    MockFixture mock;
    LoginWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    ModalCatcher catcher;

    LoginFlow::fillForm(window, server, username, password);
    // The focus starts on the button, so finding it in the field afterwards proves that the window
    // moved it there.
    child<QWidget>(window, "loginButton")->setFocus();
    LoginFlow::clickLogin(window);

    QVERIFY(catcher.waitForBoxes(1));
    QCOMPARE(catcher.boxes().first().title, QStringLiteral("Alert"));
    QCOMPARE(catcher.boxes().first().text, message);
    QCOMPARE(catcher.boxes().first().icon, QMessageBox::Warning);
    // With no focus widget the name is empty, which matches no row, so QTRY_COMPARE keeps trying
    // until the focus arrives.
    QTRY_COMPARE(window.focusWidget() ? window.focusWidget()->objectName() : QString(), focused);
    // Nothing was sent and the form is as it was.
    QVERIFY(mock.requests().isEmpty());
    QVERIFY(loginButton(window)->isEnabled());
    QVERIFY(child<QLabel>(window, "errorLabel")->isHidden());
}

void TestLogin::loginFailure_data()
{
    // An empty scriptPath leaves the mock to answer by itself, a status of -1 means that the
    // connection is dropped, and an empty boxTitle means that the error appears in the label only.
    QTest::addColumn<QString>("scriptMethod");
    QTest::addColumn<QString>("scriptPath");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("serverPrefix");
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("boxTitle");
    QTest::addColumn<QString>("boxText");

    const QString health = "/api/v1/auth/health";
    const QString login = "/api/v1/auth/login";
    const QString network = "Network error, please check server address";
    const QString invalid = "Invalid username or password";

    QTest::newRow("health HTTP error") << "GET" << health << 500 << "ok"
                                       << ""
                                       << "demo"
                                       << "demo-password" << network << ""
                                       << "";
    QTest::newRow("health dropped") << "GET" << health << -1 << ""
                                    << ""
                                    << "demo"
                                    << "demo-password" << network << ""
                                    << "";
    // The server answers with 200, but the comparison with "ok" is case-sensitive. The outcome is
    // therefore "Server unreachable" in a box, not the network error of the two rows above.
    QTest::newRow("health says OK") << "GET" << health << 200 << "OK"
                                    << ""
                                    << "demo"
                                    << "demo-password"
                                    << "Login failed"
                                    << "Login failed"
                                    << "Server unreachable";
    // No reply is scripted: loginFailure() registers this user as locked and the mock's own login
    // answer is used. The label alone tells the user, without a box.
    QTest::newRow("account locked") << ""
                                    << "" << 0 << ""
                                    << ""
                                    << "locked"
                                    << "locked-password"
                                    << "Account locked, please try again after 30 minutes"
                                    << ""
                                    << "";
    QTest::newRow("wrong password") << ""
                                    << "" << 0 << ""
                                    << ""
                                    << "demo"
                                    << "wrong" << invalid << "Login failed" << invalid;
    QTest::newRow("login without code") << "POST" << login << 200 << "{\"data\":{}}"
                                        << ""
                                        << "demo"
                                        << "demo-password" << invalid << "Login failed" << invalid;
    // The body is valid JSON, but an array and not an object. It ends like a wrong password.
    QTest::newRow("login not JSON") << "POST" << login << 200 << "[]"
                                    << ""
                                    << "demo"
                                    << "demo-password" << invalid << "Login failed" << invalid;
    // A 500 on the login request is shown as invalid credentials, whereas a 500 on the health
    // check is shown as a network error.
    QTest::newRow("login HTTP error, empty body") << "POST" << login << 500 << ""
                                                  << ""
                                                  << "demo"
                                                  << "demo-password" << invalid << "Login failed" << invalid;
}

void TestLogin::loginFailure()
{
    QFETCH(QString, scriptMethod);
    QFETCH(QString, scriptPath);
    QFETCH(int, status);
    QFETCH(QString, body);
    QFETCH(QString, serverPrefix);
    QFETCH(QString, username);
    QFETCH(QString, password);
    QFETCH(QString, label);
    QFETCH(QString, boxTitle);
    QFETCH(QString, boxText);

    MockFixture mock;
    // Added in every row, although only "account locked" logs in as this user.
    mock.server().addUser("locked", "locked-password", true);
    if (!scriptPath.isEmpty()) {
        // A negative status is no HTTP status, so it is swapped for 200 and turned into the drop
        // flag. The row "health dropped" has -1 and gives a script with status 200 and
        // dropConnection set.
        Script script{status < 0 ? 200 : status, body.toStdString(), "text/plain"};
        script.dropConnection = status < 0;
        mock.server().script(scriptMethod.toStdString(), scriptPath.toStdString(), script);
    }

    LoginWindow window;
    ModalCatcher catcher;
    LoginFlow::fillForm(window, serverPrefix + mock.address(), username, password);
    LoginFlow::clickLogin(window);
    // Nothing waits between the click and these two checks, so the button must already show the
    // busy state when clickLogin() returns.
    QCOMPARE(loginButton(window)->text(), QStringLiteral("Logging in..."));
    QVERIFY(!loginButton(window)->isEnabled());

    QVERIFY(waitForIdle(window));
    QCOMPARE(loginButton(window)->text(), QStringLiteral("Login"));
    QCOMPARE(errorText(window), label);
    // The window is never shown in this test, so isVisible() would be false whatever the label
    // does. isVisibleTo() asks whether the label would show along with its window.
    QVERIFY(child<QLabel>(window, "errorLabel")->isVisibleTo(&window));
    // Page 0 is the login form, and a successful login switches to page 1.
    QCOMPARE(LoginFlow::currentPage(window), 0);
    if (boxTitle.isEmpty()) {
        // A box could still come after the button is given back, so the test allows 100 ms before
        // it counts none.
        QTest::qWait(100);
        QCOMPARE(catcher.count(), 0);
    } else {
        QVERIFY(catcher.waitForBoxes(1));
        // The wait is for the first box; the exact count also rules out a second one for the same
        // failure.
        QCOMPARE(catcher.count(), 1);
        QCOMPARE(catcher.boxes().first().title, boxTitle);
        QCOMPARE(catcher.boxes().first().text, boxText);
    }
}

void TestLogin::healthCheckTimesOut()
{
    MockFixture mock;
    Script slow;
    slow.body = "ok";
    slow.contentType = "text/plain";
    // The reply itself is a healthy one and comes after 8 seconds, so only the delay can make this
    // login fail.
    slow.delayMs = 8000;
    mock.server().script("GET", "/api/v1/auth/health", slow);

    LoginWindow window;
    ModalCatcher catcher;
    LoginFlow::fillForm(window, mock.address(), "demo", "demo-password");
    QElapsedTimer clock;
    clock.start();
    LoginFlow::clickLogin(window);
    QVERIFY(waitForIdle(window, 9000));
    // Below 7500 ms the 8000 ms reply cannot have arrived, so the window gave up by itself. The
    // lower bound of 4500 ms rules out a connection that failed at once.
    QVERIFY2(clock.elapsed() >= 4500 && clock.elapsed() < 7500, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(errorText(window), QStringLiteral("Network error, please check server address"));
    QCOMPARE(catcher.count(), 0);
    // The credentials are posted only after the health check has passed, so a timeout there must
    // leave the login path untouched.
    QCOMPARE(mock.requests("POST", "/api/v1/auth/login").size(), 0);
}

void TestLogin::loginTimesOut()
{
    MockFixture mock;
    Script slow;
    // This is a complete success reply that comes too late. If the window waited for it, the login
    // would go through and the button would stay disabled.
    slow.body = R"({"code":0,"data":{"token":"t","username":"demo"}})";
    slow.delayMs = 8000;
    mock.server().script("POST", "/api/v1/auth/login", slow);

    LoginWindow window;
    ModalCatcher catcher;
    LoginFlow::fillForm(window, mock.address(), "demo", "demo-password");
    LoginFlow::clickLogin(window);
    QVERIFY(waitForIdle(window, 9000));
    // A login request that times out is reported like a wrong password, while a health check that
    // times out is a network error.
    QCOMPARE(errorText(window), QStringLiteral("Invalid username or password"));
    QVERIFY(catcher.waitForBoxes(1));
    QCOMPARE(catcher.boxes().first().text, QStringLiteral("Invalid username or password"));
    QCOMPARE(LoginFlow::currentPage(window), 0);
}

void TestLogin::healthyBodyWithWhiteSpace()
{
    MockFixture mock;
    Script health;
    // The health body is trimmed before it is compared, so "  ok\r\n" counts as "ok".
    health.body = "  ok\r\n";
    health.contentType = "text/plain";
    mock.server().script("GET", "/api/v1/auth/health", health);

    LoginWindow window;
    QVERIFY(LoginFlow::logIn(window, mock.address()));
}

void TestLogin::untrustedCertificate()
{
    MockFixture mock(MockFixture::Trust::Untrusted);
    LoginWindow window;
    ModalCatcher catcher;
    LoginFlow::fillForm(window, mock.address(), "demo", "demo-password");
    LoginFlow::clickLogin(window);
    QVERIFY(waitForIdle(window));
    QCOMPARE(errorText(window), QStringLiteral("Network error, please check server address"));
    // The login body would carry the password, so no such request may reach a server whose
    // certificate is refused.
    QCOMPARE(mock.requests("POST", "/api/v1/auth/login").size(), 0);
    QCOMPARE(catcher.count(), 0);
}

void TestLogin::success()
{
    LogCapture log;
    MockFixture mock;
    LoginWindow window;
    window.show();

    // All three fields are padded with blanks, so the comparisons with the request body below also
    // prove the trimming.
    LoginFlow::fillForm(window, "  " + mock.address() + "  ", "  demo ", " demo-password ");
    LoginFlow::clickLogin(window);
    QTRY_COMPARE(LoginFlow::currentPage(window), 1);

    // The login body carries the four members, trimmed and normalised.
    const QList<vdimock::Request> logins = mock.requests("POST", "/api/v1/auth/login");
    QCOMPARE(logins.size(), 1);
    const QJsonObject body = mock.jsonBody(logins.first());
    QCOMPARE(body.size(), 4);
    QCOMPARE(body.value("username").toString(), QStringLiteral("demo"));
    QCOMPARE(body.value("password").toString(), QStringLiteral("demo-password"));
    QCOMPARE(body.value("client_type").toString(), QStringLiteral("win_client"));
    QCOMPARE(body.value("login_server").toString(), mock.address());
    QCOMPARE(MockFixture::header(logins.first(), "content-type"), QStringLiteral("application/json"));

    // One immediate heartbeat with the token, and the list of the user the server named.
    QVERIFY(mock.waitForRequests("POST", "/api/v1/users/heartbeat", 1));
    // The token is read after the page switch, when the server has already issued it for this
    // login.
    const QString bearer = "Bearer " + QString::fromStdString(mock.server().lastToken());
    const vdimock::Request heartbeat = mock.requests("POST", "/api/v1/users/heartbeat").first();
    QCOMPARE(MockFixture::header(heartbeat, "authorization"), bearer);
    QCOMPARE(MockFixture::header(heartbeat, "content-type"), QStringLiteral("application/json"));
    QVERIFY(mock.waitForRequests("GET", "/api/v1/users/demo/vms", 1));
    QCOMPARE(MockFixture::header(mock.requests("GET", "/api/v1/users/demo/vms").first(), "authorization"), bearer);

    // A repeating 15-second heartbeat timer, and only one.
    const QList<QTimer *> timers = window.findChildren<QTimer *>("heartbeatTimer");
    QCOMPARE(timers.size(), 1);
    QVERIFY(timers.first()->isActive());
    QVERIFY(!timers.first()->isSingleShot());
    QCOMPARE(timers.first()->interval(), 15000);
    // The timer's first tick is 15 seconds away, so a second heartbeat within 300 ms could only
    // come from a duplicate immediate send.
    QTest::qWait(300);
    QCOMPARE(mock.requests("POST", "/api/v1/users/heartbeat").size(), 1);

    QVERIFY(child<QLabel>(window, "errorLabel")->isHidden());
    // The button stays disabled for as long as the session lasts; Back or an expired token enables
    // it again.
    QVERIFY(!loginButton(window)->isEnabled());

    // A second login after Back replaces the timer.
    child<QPushButton>(window, "backButton")->click();
    // The timer must be gone as soon as click() returns. A deleteLater() would leave it to be
    // found here until the event loop runs again.
    QCOMPARE(window.findChildren<QTimer *>("heartbeatTimer").size(), 0);
    LoginFlow::fillForm(window, mock.address(), "demo", "demo-password");
    LoginFlow::clickLogin(window);
    QTRY_COMPARE(LoginFlow::currentPage(window), 1);
    QCOMPARE(window.findChildren<QTimer *>("heartbeatTimer").size(), 1);
    QTest::qWait(200);

    // Neither the password nor a token ever reached the log.
    QVERIFY(!log.lines().isEmpty());
    // The check for a non-empty log comes first because an empty capture would pass these two
    // without proving anything.
    QVERIFY(!log.contains("demo-password"));
    QVERIFY(!log.contains(QString::fromStdString(mock.server().lastToken())));
}

void TestLogin::expiryVersusHeartbeat()
{
    LogCapture log;
    MockFixture mock;
    Script unauthorized;
    unauthorized.status = 401;
    unauthorized.body = R"({"code":401,"message":"expired"})";
    // Scripted before the login, because the first heartbeat goes out right after it.
    mock.server().script("POST", "/api/v1/users/heartbeat", unauthorized);
    Script list;
    // A valid empty list keeps the login's other request from failing, so at first the 401
    // concerns the heartbeat alone.
    list.body = R"({"code":0,"data":[]})";
    mock.server().script("GET", "/api/v1/users/demo/vms", list);

    LoginWindow window;
    QVERIFY(LoginFlow::logIn(window, mock.address()));
    // A 401 on the heartbeat is only logged.
    QTRY_VERIFY(log.contains("Heartbeat error:"));
    // Gives a wrong switch back to the login page time to happen before the page is checked.
    QTest::qWait(100);
    QCOMPARE(LoginFlow::currentPage(window), 1);

    // A 401 on an authenticated reply ends the session.
    Script expiredList = unauthorized;
    // The new script takes the place of the empty list, so the refresh below is answered with 401.
    mock.server().script("GET", "/api/v1/users/demo/vms", expiredList);
    child<QPushButton>(window, "refreshButton")->click();
    QTRY_COMPARE(LoginFlow::currentPage(window), 0);
    QVERIFY(log.contains("Token expired, returning to login page"));
    QCOMPARE(errorText(window), QStringLiteral("Token expired, please login again"));
    QVERIFY(loginButton(window)->isEnabled());
    QCOMPARE(loginButton(window)->text(), QStringLiteral("Login"));
    QCOMPARE(child<QLineEdit>(window, "serverEdit")->text(), mock.address());
    QCOMPARE(child<QLineEdit>(window, "usernameEdit")->text(), QStringLiteral("demo"));
    // The password is still in the field after an expiry, although this test never touches the
    // remember box. After Back it depends on that box, as back() shows.
    QCOMPARE(child<QLineEdit>(window, "passwordEdit")->text(), QStringLiteral("demo-password"));

    // After the expiry no heartbeat goes out: the timer's ticks send nothing.
    mock.server().clearRequests();
    // Unlike Back, an expiry leaves the timer object in place, so the test can find it and speed
    // it up.
    QTimer *timer = window.findChild<QTimer *>("heartbeatTimer");
    QVERIFY(timer);
    // With 10 ms instead of 15 seconds the timer fires many times during the 200 ms wait, so a
    // count of zero means that the ticks really send nothing.
    timer->start(10);
    QTest::qWait(200);
    QCOMPARE(mock.requests("POST", "/api/v1/users/heartbeat").size(), 0);
}

void TestLogin::back_data()
{
    QTest::addColumn<bool>("remember");
    QTest::newRow("remember-password off") << false;
    QTest::newRow("remember-password on") << true;
}

void TestLogin::back()
{
    QFETCH(bool, remember);
    MockFixture mock;
    LoginWindow window;
    // Set explicitly in both rows, so the test does not depend on the state in which a new window
    // starts.
    child<QCheckBox>(window, "rememberPasswordCheck")->setChecked(remember);
    QVERIFY(LoginFlow::logIn(window, mock.address()));
    // The immediate heartbeat must have arrived before the requests are cleared. If it came later,
    // it would be taken for a POST sent by Back.
    QVERIFY(mock.waitForRequests("POST", "/api/v1/users/heartbeat", 1));

    mock.server().clearRequests();
    child<QPushButton>(window, "backButton")->click();
    QCOMPARE(LoginFlow::currentPage(window), 0);
    QVERIFY(loginButton(window)->isEnabled());
    QCOMPARE(loginButton(window)->text(), QStringLiteral("Login"));
    QVERIFY(child<QLabel>(window, "errorLabel")->isHidden());
    QCOMPARE(child<QLineEdit>(window, "serverEdit")->text(), mock.address());
    QCOMPARE(child<QLineEdit>(window, "usernameEdit")->text(), QStringLiteral("demo"));
    // The server and the user name stay in the form in both rows; the password stays only if it is
    // to be remembered.
    QCOMPARE(child<QLineEdit>(window, "passwordEdit")->text(), remember ? QStringLiteral("demo-password") : QString());
    QVERIFY(!window.findChild<QTimer *>("heartbeatTimer"));
    // Back itself sends nothing (the machine queries of the login may still
    // be on their way, so look at what Back could have sent).
    QTest::qWait(100);
    QVERIFY(mock.requests("POST").isEmpty());
    QVERIFY(mock.requests("PUT").isEmpty());
}

void TestLogin::changePassword_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    // Zero means that no reply is scripted: either nothing is sent or the mock answers by itself.
    // The last column says whether a request must reach the server.
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("sent");

    const QString failed = "Failed to change password";
    // The entries "" and "x" also differ, but the check for an empty first entry comes before the
    // comparison and decides the message.
    QTest::newRow("first entry empty") << ""
                                       << "x" << 0 << ""
                                       << "Alert"
                                       << "Password cannot be empty" << false;
    // An empty second entry has no message of its own and simply counts as a mismatch.
    QTest::newRow("second entry empty") << "new"
                                        << "" << 0 << ""
                                        << "Alert"
                                        << "Passwords do not match" << false;
    QTest::newRow("entries differ in case") << "New"
                                            << "new" << 0 << ""
                                            << "Alert"
                                            << "Passwords do not match" << false;
    // The new password is sent as typed: the request must contain " new pass " with both outer
    // blanks.
    QTest::newRow("success, blanks kept") << " new pass "
                                          << " new pass " << 0 << ""
                                          << "Password changed successfully"
                                          << "Password changed successfully" << true;
    // The HTTP status decides here, so the body is not reported as a reply without a message.
    QTest::newRow("HTTP error") << "new"
                                << "new" << 500 << "{}" << failed << "Network error, please try again later" << true;
    QTest::newRow("not JSON") << "new"
                              << "new" << 200 << "oops" << failed << "Server response format error" << true;
    QTest::newRow("server message") << "new"
                                    << "new" << 200 << R"({"code":7,"message":"Too weak"})" << failed << "Too weak"
                                    << true;
    // Without a message the box falls back to the general failure text, which then serves as both
    // title and text.
    QTest::newRow("no message") << "new"
                                << "new" << 200 << R"({"code":7})" << failed << failed << true;
    // A message that is present but not a string does not use the fallback: the number 5 gives a
    // box with an empty text.
    QTest::newRow("message not a string") << "new"
                                          << "new" << 200 << R"({"code":7,"message":5})" << failed << "" << true;
}

void TestLogin::changePassword()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(int, status);
    QFETCH(QString, reply);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(bool, sent);

    LogCapture log;
    MockFixture mock;
    if (status != 0) {
        mock.server().script("PUT", "/api/v1/users/password", Script{status, reply.toStdString()});
    }
    LoginWindow window;
    QVERIFY(LoginFlow::logIn(window, mock.address()));

    // Created after the login, so the boxes it counts belong to the password change.
    ModalCatcher catcher;
    QString dialogTitle;
    QSize dialogSize;
    // Registered before the click that opens the dialog. The title and size are copied out because
    // the dialog may be gone by the time they are compared.
    catcher.onDialog([&](QDialog *dialog) {
        dialogTitle = dialog->windowTitle();
        dialogSize = dialog->size();
        QTest::keyClicks(dialog->findChild<QLineEdit *>("newPasswordEdit"), first);
        QTest::keyClicks(dialog->findChild<QLineEdit *>("confirmPasswordEdit"), second);
        dialog->findChild<QPushButton *>("confirmButton")->click();
    });
    child<QPushButton>(window, "changePasswordButton")->click();

    QVERIFY(catcher.waitForBoxes(1));
    QCOMPARE(dialogTitle, QStringLiteral("Change Password"));
    QCOMPARE(dialogSize, QSize(400, 200));
    QCOMPARE(catcher.boxes().first().title, title);
    QCOMPARE(catcher.boxes().first().text, text);
    // The title tells the outcomes apart: only the success row expects the information icon, and
    // the others, local or from the server, expect a warning.
    QCOMPARE(catcher.boxes().first().icon,
             title == "Password changed successfully" ? QMessageBox::Information : QMessageBox::Warning);

    const QList<vdimock::Request> puts = mock.requests("PUT", "/api/v1/users/password");
    // Entries rejected in the dialog must not cause a request; otherwise exactly one is sent.
    QCOMPARE(puts.size(), sent ? 1 : 0);
    if (sent) {
        const QJsonObject body = mock.jsonBody(puts.first());
        QCOMPARE(body.size(), 2);
        QCOMPARE(body.value("username").toString(), QStringLiteral("demo"));
        QCOMPARE(body.value("newPassword").toString(), first);
        QCOMPARE(MockFixture::header(puts.first(), "authorization"),
                 "Bearer " + QString::fromStdString(mock.server().lastToken()));
    }
    // Neither a failed nor a successful change ends the session.
    QCOMPARE(LoginFlow::currentPage(window), 1);
    // The trimmed text is searched for because it is part of the padded one, so "new pass" would
    // be found in the log in either form. An empty entry is left out since there is nothing to
    // look for.
    if (!first.isEmpty())
        QVERIFY(!log.contains(first.trimmed()));
}

void TestLogin::changePasswordNeedsSession()
{
    MockFixture mock;
    LoginWindow window;
    QVERIFY(LoginFlow::logIn(window, mock.address()));
    child<QPushButton>(window, "backButton")->click();

    ModalCatcher catcher;
    // click() also works on a button whose page is not showing, which lets the test ask for a
    // password change after the session has ended.
    child<QPushButton>(window, "changePasswordButton")->click();
    QVERIFY(catcher.waitForBoxes(1));
    QCOMPARE(catcher.boxes().first().title, QStringLiteral("Alert"));
    QCOMPARE(catcher.boxes().first().text, QStringLiteral("Please login first"));

    // A 401 on the password change ends the session without a box.
    QVERIFY(LoginFlow::logIn(window, mock.address()));
    Script unauthorized;
    // Only the status is set here, whereas expiryVersusHeartbeat() also puts the code into the
    // body.
    unauthorized.status = 401;
    mock.server().script("PUT", "/api/v1/users/password", unauthorized);
    // Drops the "Please login first" box, so the count of zero at the end speaks for the second
    // attempt alone.
    catcher.clear();
    catcher.onDialog([](QDialog *dialog) {
        QTest::keyClicks(dialog->findChild<QLineEdit *>("newPasswordEdit"), "new");
        QTest::keyClicks(dialog->findChild<QLineEdit *>("confirmPasswordEdit"), "new");
        // Confirms the dialog directly, without going through its confirm button.
        dialog->accept();
    });
    child<QPushButton>(window, "changePasswordButton")->click();
    QTRY_COMPARE(LoginFlow::currentPage(window), 0);
    QCOMPARE(errorText(window), QStringLiteral("Token expired, please login again"));
    QCOMPARE(catcher.count(), 0);
}

void TestLogin::changePasswordCancelled()
{
    MockFixture mock;
    LoginWindow window;
    QVERIFY(LoginFlow::logIn(window, mock.address()));
    ModalCatcher catcher;
    catcher.onDialog([](QDialog *dialog) {
        // Both entries are valid and equal, so only the cancel button can be the reason why
        // nothing is sent.
        QTest::keyClicks(dialog->findChild<QLineEdit *>("newPasswordEdit"), "new");
        QTest::keyClicks(dialog->findChild<QLineEdit *>("confirmPasswordEdit"), "new");
        dialog->findChild<QPushButton *>("cancelButton")->click();
    });
    child<QPushButton>(window, "changePasswordButton")->click();
    // Neither a box nor a request is expected, so there is nothing to wait for except a fixed
    // time.
    QTest::qWait(200);
    QCOMPARE(catcher.count(), 0);
    QCOMPARE(mock.requests("PUT", "/api/v1/users/password").size(), 0);
}

void TestLogin::changedPasswordLogsInAgain()
{
    // The PUT is not scripted, so the mock handles the change itself and its user really gets the
    // new password.
    MockFixture mock;
    LoginWindow window;
    QVERIFY(LoginFlow::logIn(window, mock.address()));
    ModalCatcher catcher;
    catcher.onDialog([](QDialog *dialog) {
        QTest::keyClicks(dialog->findChild<QLineEdit *>("newPasswordEdit"), "fresh-secret");
        QTest::keyClicks(dialog->findChild<QLineEdit *>("confirmPasswordEdit"), "fresh-secret");
        dialog->accept();
    });
    child<QPushButton>(window, "changePasswordButton")->click();
    QVERIFY(catcher.waitForBoxes(1));
    QCOMPARE(catcher.boxes().first().text, QStringLiteral("Password changed successfully"));

    child<QPushButton>(window, "backButton")->click();
    // The mock checks passwords by itself, as the "wrong password" row shows, so this login
    // succeeds only if the change took effect there.
    QVERIFY(LoginFlow::logIn(window, mock.address(), "demo", "fresh-secret"));
}

QTEST_MAIN(TestLogin)
#include "tst_login.moc"
