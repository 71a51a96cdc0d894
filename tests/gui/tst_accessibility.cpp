#include "app/loginwindow.h"
#include "loginflow.h"
#include "mockfixture.h"
#include "modalcatcher.h"
#include "testenv.h"
#include "widgetlookup.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QTest>

#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/qpa/qplatformaccessibility.h>
#include <QtGui/qpa/qplatformintegration.h>

#include <utility>

// The window by keyboard alone and as a screen reader sees it: Enter logs
// in, Tab goes in reading order, the focus lands where the user goes on, and
// every control has a name in words (in the current language), every card
// button the name of its machine.
class TestAccessibility : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void loginPageTabOrder();
    void enterInAFieldDoesNothing_data();
    void enterInAFieldDoesNothing();
    void focusedLoginButtonKeys_data();
    void focusedLoginButtonKeys();
    void enterOnLoginChecksAsClickDoes();
    void enterDuringLoginDoesNothingMore();
    void keyboardOnlyConnectAndBack();
    void focusOnRefreshWithEmptyList();
    void focusAfterExpiry();
    void passwordChangeByKeyboard_data();
    void passwordChangeByKeyboard();
    void loginPageNames_data();
    void loginPageNames();
    void cardsAsGroups_data();
    void cardsAsGroups();
    void messagesReadAsText();
    void passwordNeverInEvents_data();
    void passwordNeverInEvents();
    void focusBeforeTextEvents();
    void languageMenuChecksCurrent_data();
    void languageMenuChecksCurrent();
    void startKeepsFocusOffPowerButtons_data();
    void startKeepsFocusOffPowerButtons();
    void outcomesAnnounced_data();
    void outcomesAnnounced();
};

namespace {

// The accessibility events of the run, as a screen reader would get them:
// the object, the type and, for a text event, the text inserted and the
// text removed.
struct RecordedEvent {
    QObject *object;
    QAccessible::Event type;
    QString inserted;
    QString removed;
    // What a screen reader is told to say, unasked: an announcement's
    // message, or (Qt 6.4) the name of a notification that shows.
    QString announced;
};
QList<RecordedEvent> events;

void recordEvent(QAccessibleEvent *event)
{
    RecordedEvent recorded{event->object(), event->type(), QString(), QString(), QString()};
    switch (event->type()) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    case QAccessible::Announcement:
        recorded.announced = static_cast<QAccessibleAnnouncementEvent *>(event)->message();
        break;
#endif
    case QAccessible::ObjectShow:
        if (QAccessibleInterface *iface = event->accessibleInterface();
            iface && iface->role() == QAccessible::Notification)
            recorded.announced = iface->text(QAccessible::Name);
        break;
    case QAccessible::TextInserted:
        recorded.inserted = static_cast<QAccessibleTextInsertEvent *>(event)->textInserted();
        break;
    case QAccessible::TextRemoved:
        recorded.removed = static_cast<QAccessibleTextRemoveEvent *>(event)->textRemoved();
        break;
    case QAccessible::TextUpdated:
        recorded.inserted = static_cast<QAccessibleTextUpdateEvent *>(event)->textInserted();
        recorded.removed = static_cast<QAccessibleTextUpdateEvent *>(event)->textRemoved();
        break;
    default:
        break;
    }
    events.append(recorded);
}

int eventCount(QObject *object, QAccessible::Event type)
{
    int n = 0;
    for (const RecordedEvent &event : std::as_const(events))
        n += event.object == object && event.type == type;
    return n;
}

QStringList announcements()
{
    QStringList said;
    for (const RecordedEvent &event : std::as_const(events)) {
        if (!event.announced.isEmpty())
            said.append(event.announced);
    }
    return said;
}

// The types of the events of one object, in order.
QList<QAccessible::Event> eventTypes(QObject *object)
{
    QList<QAccessible::Event> types;
    for (const RecordedEvent &event : std::as_const(events)) {
        if (event.object == object)
            types.append(event.type);
    }
    return types;
}

QAccessibleInterface *accessible(QObject *object)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(object);
    if (!iface)
        qFatal("no accessible interface for %s", qPrintable(object->objectName()));
    return iface;
}

QWidget *focused()
{
    return QApplication::focusWidget();
}

QString focusedName()
{
    return focused() ? focused()->objectName() : QStringLiteral("(none)");
}

void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget *target = focused();
    QVERIFY2(target, "nothing has the focus");
    QTest::keyClick(target, Qt::Key(key), modifiers);
}

// After a modal box or dialog has closed the desktop makes its window
// active again; the offscreen platform leaves that to the test.
void reactivate(QWidget &window)
{
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
}

void showActive(LoginWindow &window)
{
    window.resize(900, 1000);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
}

// Picks a language from the language menu, as the user does.
void pickLanguage(LoginWindow &window, const QString &code)
{
    for (QAction *action : child<QMenu>(window, "languageMenu")->actions()) {
        if (action->data().toString() == code) {
            action->trigger();
            return;
        }
    }
    QFAIL(qPrintable(code));
}

// Tab from where the focus is to the Login button (at most once round the
// page).
void tabToLogin()
{
    for (int i = 0; i < 8 && focusedName() != QLatin1String("loginButton"); ++i)
        press(Qt::Key_Tab);
    QCOMPARE(focusedName(), QStringLiteral("loginButton"));
}

// Types the login form with the keyboard from the first field on, tabs to
// Login and presses Enter there.
void typeLogin(const QString &server, const QString &user, const QString &password)
{
    QCOMPARE(focusedName(), QStringLiteral("serverEdit"));
    QTest::keyClicks(focused(), server);
    press(Qt::Key_Tab);
    QTest::keyClicks(focused(), user);
    press(Qt::Key_Tab);
    QTest::keyClicks(focused(), password);
    QCOMPARE(focusedName(), QStringLiteral("passwordEdit"));
    tabToLogin();
    press(Qt::Key_Return);
}

// The machine requests whose path ends so ("/rdp", "/hasmilestone").
int machineRequests(const MockFixture &fixture, const char *ending)
{
    int n = 0;
    for (const vdimock::Request &request : fixture.requests("GET", "/api/v1/vm/"))
        n += QString::fromStdString(request.path).endsWith(QLatin1String(ending));
    return n;
}

// The demo's machines once their cards are complete: statuses in, and the
// Restore buttons of 101 and 103 shown.
void waitForDemoCards(MockFixture &fixture, LoginWindow &window)
{
    QTRY_COMPARE(machineRequests(fixture, "/hasmilestone"), 4);
    QTRY_VERIFY(!child<QPushButton>(window, "vmRestoreButton_101")->isHidden());
    QTRY_VERIFY(!child<QPushButton>(window, "vmRestoreButton_103")->isHidden());
    QTRY_COMPARE(child<QLabel>(window, "vmStatusLabel_103")->text(), QStringLiteral("Paused"));
}

} // namespace

void TestAccessibility::initTestCase()
{
    TestEnv::enableTestLocations();
    // As when a screen reader is running: the events go out (here, to the
    // test).
    QAccessible::installUpdateHandler(recordEvent);
    QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(true);
    QVERIFY(QAccessible::isActive());
}

void TestAccessibility::init()
{
    TestEnv::resetStore();
    events.clear();
}

void TestAccessibility::loginPageTabOrder()
{
    LoginWindow window;
    showActive(window);
    // The first field has the focus; Tab goes in reading order and comes
    // round again; Shift+Tab goes back.
    const QStringList order = {"serverEdit",     "usernameEdit",   "passwordEdit", "rememberPasswordCheck",
                               "autoLoginCheck", "languageButton", "loginButton",  "serverEdit"};
    QCOMPARE(focusedName(), order.first());
    for (qsizetype i = 1; i < order.size(); ++i) {
        press(Qt::Key_Tab);
        QCOMPARE(focusedName(), order.at(i));
    }
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(focusedName(), QStringLiteral("loginButton"));
    // Space ticks a check box.
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(focusedName(), QStringLiteral("autoLoginCheck"));
    press(Qt::Key_Space);
    QVERIFY(child<QCheckBox>(window, "autoLoginCheck")->isChecked());
}

void TestAccessibility::enterInAFieldDoesNothing_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("key");
    for (const char *field : {"serverEdit", "usernameEdit", "passwordEdit"}) {
        QTest::addRow("Return in %s", field) << QString::fromLatin1(field) << int(Qt::Key_Return);
        QTest::addRow("keypad Enter in %s", field) << QString::fromLatin1(field) << int(Qt::Key_Enter);
    }
}

void TestAccessibility::enterInAFieldDoesNothing()
{
    // A filled form: Enter in a field sends nothing, shows nothing and
    // leaves the focus where it is; only the Login button logs in.
    QFETCH(QString, field);
    QFETCH(int, key);
    MockFixture fixture;
    QVERIFY(fixture.isRunning());
    LoginWindow window;
    showActive(window);
    LoginFlow::fillForm(window, fixture.address(), QStringLiteral("demo"), QStringLiteral("demo-password"));
    ModalCatcher catcher;
    auto *edit = child<QLineEdit>(window, field);
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    QTest::qWait(300);
    QCOMPARE(LoginFlow::currentPage(window), 0);
    QCOMPARE(fixture.requests().size(), 0);
    QCOMPARE(catcher.boxes().size(), 0);
    QCOMPARE(child<QPushButton>(window, "loginButton")->text(), QStringLiteral("Login"));
    QCOMPARE(focusedName(), field);
}

void TestAccessibility::focusedLoginButtonKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Space") << int(Qt::Key_Space);
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
}

void TestAccessibility::focusedLoginButtonKeys()
{
    // Tab from the password field to Login; Space or Enter there logs in.
    QFETCH(int, key);
    MockFixture fixture;
    QVERIFY(fixture.isRunning());
    LoginWindow window;
    showActive(window);
    LoginFlow::fillForm(window, fixture.address(), QStringLiteral("demo"), QStringLiteral("demo-password"));
    child<QLineEdit>(window, "passwordEdit")->setFocus();
    tabToLogin();
    press(Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    QTRY_COMPARE(LoginFlow::currentPage(window), 1);
    QCOMPARE(fixture.count("GET", "/api/v1/auth/health"), 1);
    QCOMPARE(fixture.count("POST", "/api/v1/auth/login"), 1);
    // The focus goes to the first card's first button.
    QTRY_COMPARE(focusedName(), QStringLiteral("vmStartButton_101"));
}

void TestAccessibility::enterOnLoginChecksAsClickDoes()
{
    // The same checks and the same message as a click: an empty user name
    // is asked for, and its field gets the focus; nothing is sent.
    MockFixture fixture;
    QVERIFY(fixture.isRunning());
    LoginWindow window;
    showActive(window);
    LoginFlow::fillForm(window, fixture.address(), QString(), QStringLiteral("demo-password"));
    ModalCatcher catcher;
    child<QLineEdit>(window, "passwordEdit")->setFocus();
    tabToLogin();
    press(Qt::Key_Return);
    QVERIFY(catcher.waitForBoxes(1));
    QCOMPARE(catcher.boxes().first().title, QStringLiteral("Alert"));
    QCOMPARE(catcher.boxes().first().text, QStringLiteral("Please enter username"));
    reactivate(window);
    QCOMPARE(focusedName(), QStringLiteral("usernameEdit"));
    QCOMPARE(fixture.requests().size(), 0);
}

void TestAccessibility::enterDuringLoginDoesNothingMore()
{
    MockFixture fixture;
    QVERIFY(fixture.isRunning());
    vdimock::Script slowHealth{200, "ok"};
    slowHealth.delayMs = 700;
    fixture.script("GET", "/api/v1/auth/health", slowHealth);
    LoginWindow window;
    showActive(window);
    LoginFlow::fillForm(window, fixture.address(), QStringLiteral("demo"), QStringLiteral("demo-password"));
    auto *login = child<QPushButton>(window, "loginButton");
    login->setFocus();
    QTest::keyClick(login, Qt::Key_Return);
    QCOMPARE(login->text(), QStringLiteral("Logging in..."));
    // Enter again, on the (disabled) button and in every field: nothing more.
    QTest::keyClick(login, Qt::Key_Return);
    for (const char *field : {"passwordEdit", "serverEdit", "usernameEdit", "passwordEdit"}) {
        auto *edit = child<QLineEdit>(window, QLatin1String(field));
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_Return);
    }
    QCOMPARE(login->text(), QStringLiteral("Logging in..."));
    QTRY_COMPARE(LoginFlow::currentPage(window), 1);
    QCOMPARE(fixture.count("GET", "/api/v1/auth/health"), 1);
    QCOMPARE(fixture.count("POST", "/api/v1/auth/login"), 1);
}

void TestAccessibility::keyboardOnlyConnectAndBack()
{
    MockFixture fixture;
    QVERIFY(fixture.isRunning());
    // The second card's RDP file is refused, so Connect ends in its message.
    fixture.script("GET", "/api/v1/vm/102/rdp", vdimock::Script{500, "{}"});
    LoginWindow window;
    showActive(window);
    ModalCatcher catcher;

    typeLogin(fixture.address(), QStringLiteral("demo"), QStringLiteral("demo-password"));
    QTRY_COMPARE(LoginFlow::currentPage(window), 1);
    QTRY_COMPARE(focusedName(), QStringLiteral("vmStartButton_101"));
    waitForDemoCards(fixture, window);

    // Card after card, each card's buttons in order (Restore where shown),
    // then the bar: Back, Change Password, Refresh; then round again.
    const QStringList order = {
        "vmStartButton_101",   "vmStopButton_101",    "vmRestartButton_101", "vmRestoreButton_101",
        "vmConnectButton_101", "vmStartButton_102",   "vmStopButton_102",    "vmRestartButton_102",
        "vmConnectButton_102", "vmStartButton_103",   "vmStopButton_103",    "vmRestartButton_103",
        "vmRestoreButton_103", "vmConnectButton_103", "vmStartButton_104",   "vmStopButton_104",
        "vmRestartButton_104", "vmConnectButton_104", "backButton",          "changePasswordButton",
        "refreshButton",       "vmStartButton_101"};
    for (qsizetype i = 1; i < order.size(); ++i) {
        press(Qt::Key_Tab);
        QCOMPARE(focusedName(), order.at(i));
    }
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(focusedName(), QStringLiteral("refreshButton"));

    // Tab on to the second card's Connect and press Space: that machine's
    // RDP file is asked for, and nothing else.
    press(Qt::Key_Tab);
    while (focusedName() != QLatin1String("vmConnectButton_102"))
        press(Qt::Key_Tab);
    press(Qt::Key_Space);
    QVERIFY(fixture.waitForRequests("GET", "/api/v1/vm/102/rdp"));
    QVERIFY(catcher.waitForBoxes(1));
    QCOMPARE(catcher.boxes().first().text, QStringLiteral("Connection failed"));
    QCOMPARE(machineRequests(fixture, "/rdp"), 1);
    QCOMPARE(machineRequests(fixture, "/login"), 0);
    reactivate(window);
    QCOMPARE(focusedName(), QStringLiteral("vmConnectButton_102"));

    // Shift+Tab round to Back, and Space: the login page, the focus in the
    // password field.
    while (focusedName() != QLatin1String("backButton"))
        press(Qt::Key_Backtab, Qt::ShiftModifier);
    press(Qt::Key_Space);
    QCOMPARE(LoginFlow::currentPage(window), 0);
    QCOMPARE(focusedName(), QStringLiteral("passwordEdit"));

    // And in again with Enter on Login (the password is still there only
    // when it is remembered: typed again).
    QTest::keyClicks(focused(), QStringLiteral("demo-password"));
    tabToLogin();
    press(Qt::Key_Enter, Qt::KeypadModifier);
    QTRY_COMPARE(LoginFlow::currentPage(window), 1);
    QTRY_COMPARE(focusedName(), QStringLiteral("vmStartButton_101"));
}

void TestAccessibility::focusOnRefreshWithEmptyList()
{
    MockFixture fixture;
    QVERIFY(fixture.isRunning());
    fixture.server().addUser("nobody", "nobody-password");
    LoginWindow window;
    showActive(window);
    typeLogin(fixture.address(), QStringLiteral("nobody"), QStringLiteral("nobody-password"));
    QTRY_COMPARE(LoginFlow::currentPage(window), 1);
    QVERIFY(fixture.waitForRequests("GET", "/api/v1/users/nobody/vms"));
    QTest::qWait(100);
    QCOMPARE(focusedName(), QStringLiteral("refreshButton"));
    // Shift+Tab goes back along the bar.
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(focusedName(), QStringLiteral("changePasswordButton"));
}

void TestAccessibility::focusAfterExpiry()
{
    // The session expires under a Refresh pressed with Space: back on the
    // login page, the focus in the password field, as after Back.
    MockFixture fixture;
    QVERIFY(fixture.isRunning());
    LoginWindow window;
    showActive(window);
    typeLogin(fixture.address(), QStringLiteral("demo"), QStringLiteral("demo-password"));
    QTRY_COMPARE(focusedName(), QStringLiteral("vmStartButton_101"));
    fixture.script("GET", "/api/v1/users/demo/vms", vdimock::Script{401, "{}"});
    while (focusedName() != QLatin1String("refreshButton"))
        press(Qt::Key_Backtab, Qt::ShiftModifier);
    press(Qt::Key_Space);
    QTRY_COMPARE(LoginFlow::currentPage(window), 0);
    QCOMPARE(child<QLabel>(window, "errorLabel")->text(), QStringLiteral("Token expired, please login again"));
    QCOMPARE(focusedName(), QStringLiteral("passwordEdit"));
}

void TestAccessibility::passwordChangeByKeyboard_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("sent");
    QTest::newRow("Enter accepts") << int(Qt::Key_Return) << true;
    QTest::newRow("keypad Enter accepts") << int(Qt::Key_Enter) << true;
    QTest::newRow("Escape cancels") << int(Qt::Key_Escape) << false;
}

void TestAccessibility::passwordChangeByKeyboard()
{
    QFETCH(int, key);
    QFETCH(bool, sent);
    MockFixture fixture;
    QVERIFY(fixture.isRunning());
    LoginWindow window;
    showActive(window);
    ModalCatcher catcher;
    QStringList fieldNames;
    catcher.onDialog([&](QDialog *dialog) {
        QVERIFY(QTest::qWaitFor([dialog] { return dialog->focusWidget() != nullptr; }));
        // Each field is named by its label; the first has the focus.
        for (auto *edit : dialog->findChildren<QLineEdit *>())
            fieldNames.append(accessible(edit)->text(QAccessible::Name));
        QCOMPARE(accessible(dialog)->role(), QAccessible::Dialog);
        QCOMPARE(accessible(dialog)->text(QAccessible::Name), QStringLiteral("Change Password"));
        QCOMPARE(dialog->focusWidget()->objectName(), QStringLiteral("newPasswordEdit"));
        QTest::keyClicks(dialog->focusWidget(), QStringLiteral("new secret"));
        QTest::keyClick(dialog->focusWidget(), Qt::Key_Tab);
        QCOMPARE(dialog->focusWidget()->objectName(), QStringLiteral("confirmPasswordEdit"));
        QTest::keyClicks(dialog->focusWidget(), QStringLiteral("new secret"));
        QTest::keyClick(dialog->focusWidget(), Qt::Key(key),
                        key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        QVERIFY(!dialog->isVisible());
    });

    typeLogin(fixture.address(), QStringLiteral("demo"), QStringLiteral("demo-password"));
    QTRY_COMPARE(focusedName(), QStringLiteral("vmStartButton_101"));
    waitForDemoCards(fixture, window);
    while (focusedName() != QLatin1String("changePasswordButton"))
        press(Qt::Key_Backtab, Qt::ShiftModifier);
    press(Qt::Key_Space);

    QCOMPARE(fieldNames, QStringList({QStringLiteral("Please enter new password:"),
                                      QStringLiteral("Please enter new password again:")}));
    if (sent) {
        QVERIFY(fixture.waitForRequests("PUT", "/api/v1/users/password"));
        QCOMPARE(MockFixture::jsonBody(fixture.requests("PUT").first()).value("newPassword").toString(),
                 QStringLiteral("new secret"));
        QVERIFY(catcher.waitForBoxes(1));
        QCOMPARE(catcher.boxes().first().text, QStringLiteral("Password changed successfully"));
    } else {
        QTest::qWait(200);
        QCOMPARE(fixture.requests("PUT").size(), 0);
        QCOMPARE(catcher.count(), 0);
    }
    reactivate(window);
    QCOMPARE(focusedName(), QStringLiteral("changePasswordButton"));
}

void TestAccessibility::loginPageNames_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("names"); // server, user, password, language, remember, auto, login
    QTest::newRow("en_US") << QStringLiteral("en_US")
                           << QStringList{"Server",     "Username", "Password", "Language", "Remember Password",
                                          "Auto Login", "Login"};
    QTest::newRow("zh_CN") << QStringLiteral("zh_CN")
                           << QStringList{"服务器", "用户名", "密码", "语言", "记住密码", "自动登录", "登录"};
    QTest::newRow("zh_TW") << QStringLiteral("zh_TW")
                           << QStringList{"伺服器", "用戶名", "密碼", "語言", "記住密碼", "自動登入", "登入"};
    QTest::newRow("ja_JP") << QStringLiteral("ja_JP")
                           << QStringList{"サーバー",         "ユーザー名",   "パスワード", "言語",
                                          "パスワードを保存", "自動ログイン", "ログイン"};
}

void TestAccessibility::loginPageNames()
{
    QFETCH(QString, language);
    QFETCH(QStringList, names);
    LoginWindow window;
    showActive(window);
    // From another language to this one, so every name is set anew.
    pickLanguage(window, language == QLatin1String("en_US") ? QStringLiteral("ja_JP") : QStringLiteral("en_US"));
    events.clear();
    pickLanguage(window, language);

    const struct {
        const char *widget;
        QAccessible::Role role;
    } controls[] = {{"serverEdit", QAccessible::EditableText},
                    {"usernameEdit", QAccessible::EditableText},
                    {"passwordEdit", QAccessible::EditableText},
                    {"languageButton", QAccessible::ButtonMenu},
                    {"rememberPasswordCheck", QAccessible::CheckBox},
                    {"autoLoginCheck", QAccessible::CheckBox},
                    {"loginButton", QAccessible::Button}};
    for (int i = 0; i < names.size(); ++i) {
        QWidget *widget = child<QWidget>(window, QLatin1String(controls[i].widget));
        QAccessibleInterface *iface = accessible(widget);
        QCOMPARE(iface->role(), controls[i].role);
        QCOMPARE(iface->text(QAccessible::Name), names.at(i));
        // A screen reader is told that the name changed.
        QVERIFY2(eventCount(widget, QAccessible::NameChanged) >= 1, controls[i].widget);
    }
    // The globe's menu carries the same name; its entries name the languages.
    QAccessibleInterface *menu = accessible(child<QMenu>(window, "languageMenu"));
    QCOMPARE(menu->text(QAccessible::Name), names.at(3));
    QCOMPARE(menu->childCount(), 4);
    QCOMPARE(menu->child(3)->text(QAccessible::Name), QStringLiteral("日本語"));
    // The password is never read out.
    QTest::keyClicks(child<QLineEdit>(window, "passwordEdit"), QStringLiteral("secret"));
    QCOMPARE(accessible(child<QLineEdit>(window, "passwordEdit"))->text(QAccessible::Value), QStringLiteral("******"));
}

void TestAccessibility::cardsAsGroups_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("running");
    QTest::addColumn<QString>("stopped");
    QTest::addColumn<QString>("connect");
    QTest::newRow("en_US") << QStringLiteral("en_US") << QStringLiteral("Running") << QStringLiteral("Stopped")
                           << QStringLiteral("Connect");
    QTest::newRow("ja_JP") << QStringLiteral("ja_JP") << QStringLiteral("実行中") << QStringLiteral("停止中")
                           << QStringLiteral("接続");
}

void TestAccessibility::cardsAsGroups()
{
    QFETCH(QString, language);
    QFETCH(QString, running);
    QFETCH(QString, stopped);
    QFETCH(QString, connect);
    MockFixture fixture;
    QVERIFY(fixture.isRunning());
    LoginWindow window;
    showActive(window);
    pickLanguage(window, language);
    QVERIFY(LoginFlow::logIn(window, fixture.address()));
    QTRY_VERIFY(findWidget<QLabel>(window, QStringLiteral("vmStatusLabel_101")));
    QTRY_COMPARE(child<QLabel>(window, "vmStatusLabel_101")->text(), running);
    QTRY_COMPARE(machineRequests(fixture, "/hasmilestone"), 4);
    QTRY_VERIFY(!child<QPushButton>(window, "vmRestoreButton_103")->isHidden());

    auto *card = child<QFrame>(window, "vmCard_101");
    QAccessibleInterface *group = accessible(card);
    QCOMPARE(group->role(), QAccessible::Grouping);
    QCOMPARE(group->text(QAccessible::Name), QStringLiteral("Office Desktop, ") + running);
    // The card's parts are its group's children: name, badge, buttons.
    QAccessibleInterface *name = accessible(child<QLabel>(window, "vmNameLabel_101"));
    QCOMPARE(name->role(), QAccessible::StaticText);
    QCOMPARE(name->text(QAccessible::Name), QStringLiteral("Office Desktop"));
    QCOMPARE(name->parent()->object(), card);
    QAccessibleInterface *badge = accessible(child<QLabel>(window, "vmStatusLabel_101"));
    QCOMPARE(badge->role(), QAccessible::StaticText);
    QCOMPARE(badge->text(QAccessible::Name), running);

    // Every button: its own text as its name, its machine as its description.
    for (const char *prefix :
         {"vmStartButton_", "vmStopButton_", "vmRestartButton_", "vmRestoreButton_", "vmConnectButton_"}) {
        for (const char *id : {"101", "102"}) {
            auto *button = child<QPushButton>(window, QLatin1String(prefix) + QLatin1String(id));
            QAccessibleInterface *iface = accessible(button);
            QCOMPARE(iface->role(), QAccessible::Button);
            QCOMPARE(iface->text(QAccessible::Name), button->text());
            QCOMPARE(iface->text(QAccessible::Description),
                     qstrcmp(id, "101") == 0 ? QStringLiteral("Office Desktop") : QStringLiteral("Build Machine"));
        }
    }
    QCOMPARE(accessible(child<QPushButton>(window, "vmConnectButton_101"))->text(QAccessible::Name), connect);

    // A status change renames the group, and says so.
    events.clear();
    child<QPushButton>(window, "vmStopButton_101")->click();
    QTRY_COMPARE(child<QLabel>(window, "vmStatusLabel_101")->text(), stopped);
    QCOMPARE(group->text(QAccessible::Name), QStringLiteral("Office Desktop, ") + stopped);
    QCOMPARE(eventCount(card, QAccessible::NameChanged), 1);
    QCOMPARE(badge->text(QAccessible::Name), stopped);
    // No other card was renamed.
    QCOMPARE(eventCount(child<QFrame>(window, "vmCard_102"), QAccessible::NameChanged), 0);
}

void TestAccessibility::messagesReadAsText()
{
    // A message box is an alert whose text is read; the message lines of
    // both pages are text.
    MockFixture fixture;
    QVERIFY(fixture.isRunning());
    fixture.script("GET", "/api/v1/users/demo/vms", vdimock::Script{200, R"({"code":1})"});
    LoginWindow window;
    showActive(window);

    QAccessible::Role boxRole = QAccessible::NoRole;
    QString boxText;
    QAccessible::Role labelRole = QAccessible::NoRole;
    QString labelText;
    struct ShowFilter : QObject {
        std::function<void(QMessageBox *)> seen;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Show)
                if (auto *box = qobject_cast<QMessageBox *>(watched))
                    seen(box);
            return false;
        }
    } filter;
    filter.seen = [&](QMessageBox *box) {
        boxRole = accessible(box)->role();
        boxText = accessible(box)->text(QAccessible::Value);
        auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        labelRole = label ? accessible(label)->role() : QAccessible::NoRole;
        labelText = label ? accessible(label)->text(QAccessible::Name) : QString();
    };
    qApp->installEventFilter(&filter);
    ModalCatcher catcher;
    auto *login = child<QPushButton>(window, "loginButton");
    login->setFocus();
    QTest::keyClick(login, Qt::Key_Return);
    QVERIFY(catcher.waitForBoxes(1));
    qApp->removeEventFilter(&filter);
    QCOMPARE(boxRole, QAccessible::AlertMessage);
    QCOMPARE(boxText, QStringLiteral("Please enter server address"));
    QCOMPARE(labelRole, QAccessible::StaticText);
    QCOMPARE(labelText, QStringLiteral("Please enter server address"));
    reactivate(window);

    // The login page's message line.
    LoginFlow::fillForm(window, QStringLiteral("127.0.0.1:1"), QStringLiteral("demo"), QStringLiteral("pw"));
    login->setFocus();
    QTest::keyClick(login, Qt::Key_Return);
    auto *error = child<QLabel>(window, "errorLabel");
    QTRY_COMPARE(error->text(), QStringLiteral("Network error, please check server address"));
    QCOMPARE(accessible(error)->role(), QAccessible::StaticText);
    QCOMPARE(accessible(error)->text(QAccessible::Name), error->text());

    // The list page's status line.
    QVERIFY(LoginFlow::logIn(window, fixture.address()));
    auto *status = child<QLabel>(window, "vmListStatusLabel");
    QTRY_COMPARE(status->text(), QStringLiteral("Server error"));
    QCOMPARE(accessible(status)->role(), QAccessible::StaticText);
    QCOMPARE(accessible(status)->text(QAccessible::Name), QStringLiteral("Server error"));
    QVERIFY(eventCount(status, QAccessible::NameChanged) >= 1);
    // No card: the focus waits on Refresh.
    QCOMPARE(focusedName(), QStringLiteral("refreshButton"));
}

void TestAccessibility::passwordNeverInEvents_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("typed") << QStringLiteral("typed");
    QTest::newRow("edited") << QStringLiteral("edited");
    QTest::newRow("set as a remembered one is") << QStringLiteral("set");
    QTest::newRow("password dialog") << QStringLiteral("dialog");
}

void TestAccessibility::passwordNeverInEvents()
{
    // What a screen reader hears of a password field: the field's text
    // events tell of masking characters only, as many as were typed.
    QFETCH(QString, how);
    const QString secret = QStringLiteral("qZ7#xY");
    MockFixture fixture;
    QVERIFY(fixture.isRunning());
    LoginWindow window;
    showActive(window);
    QList<QObject *> fields;
    if (how == QLatin1String("dialog")) {
        QVERIFY(LoginFlow::logIn(window, fixture.address()));
        ModalCatcher catcher;
        catcher.onDialog([&](QDialog *dialog) {
            QVERIFY(QTest::qWaitFor([dialog] { return dialog->focusWidget() != nullptr; }));
            events.clear();
            for (QLineEdit *edit : dialog->findChildren<QLineEdit *>()) {
                fields.append(edit);
                edit->setFocus();
                QTest::keyClicks(edit, secret);
                QTest::keyClick(edit, Qt::Key_Backspace);
            }
            QTest::keyClick(dialog->focusWidget(), Qt::Key_Escape);
        });
        child<QPushButton>(window, "changePasswordButton")->click();
        QCOMPARE(fields.size(), 2);
    } else {
        auto *password = child<QLineEdit>(window, "passwordEdit");
        fields.append(password);
        password->setFocus();
        events.clear();
        if (how == QLatin1String("typed")) {
            QTest::keyClicks(password, secret);
        } else if (how == QLatin1String("edited")) {
            QTest::keyClicks(password, secret);
            QTest::keyClick(password, Qt::Key_Backspace);
            QTest::keyClick(password, Qt::Key_Home);
            QTest::keyClick(password, Qt::Key_Delete);
            QTest::keyClick(password, Qt::Key_Right);
            QTest::keyClicks(password, secret.left(2));
            QTest::keyClick(password, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(password, secret.right(3));
            QTest::keyClick(password, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(password, Qt::Key_Delete);
        } else {
            password->setText(secret);
            password->setText(secret.right(4));
            password->clear();
        }
    }

    int maskedCharacters = 0;
    for (const RecordedEvent &event : std::as_const(events)) {
        // Not a character of it in any field's event, nor the password in
        // any event at all.
        QVERIFY2(!event.inserted.contains(secret.mid(1, 3)) && !event.removed.contains(secret.mid(1, 3)),
                 qPrintable(event.inserted + event.removed));
        if (!fields.contains(event.object))
            continue;
        for (const QString &text : {event.inserted, event.removed}) {
            for (const QChar c : text)
                QVERIFY2(!secret.contains(c), qPrintable(QStringLiteral("%1 in event %2").arg(c).arg(event.type)));
        }
        maskedCharacters += int(event.inserted.size());
    }
    // Masked, not left out: the screen reader counts the characters.
    QVERIFY(maskedCharacters >= int(secret.size()));
}

void TestAccessibility::focusBeforeTextEvents()
{
    // Tab into a field, empty or filled: its focus event comes before the
    // caret and selection events of its own, and once.
    LoginWindow window;
    showActive(window);
    auto *server = child<QLineEdit>(window, "serverEdit");
    auto *user = child<QLineEdit>(window, "usernameEdit");
    auto *password = child<QLineEdit>(window, "passwordEdit");
    const auto checkFocusFirst = [](QObject *field) {
        const QList<QAccessible::Event> types = eventTypes(field);
        QVERIFY2(!types.isEmpty() && types.first() == QAccessible::Focus, qPrintable(field->objectName()));
        QCOMPARE(types.count(QAccessible::Focus), 1);
    };
    events.clear();
    press(Qt::Key_Tab);
    press(Qt::Key_Tab);
    QCOMPARE(focusedName(), QStringLiteral("passwordEdit"));
    checkFocusFirst(user);
    checkFocusFirst(password);

    QTest::keyClicks(password, QStringLiteral("pw"));
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    QTest::keyClicks(user, QStringLiteral("demo"));
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    QTest::keyClicks(server, QStringLiteral("host"));
    events.clear();
    press(Qt::Key_Tab);
    press(Qt::Key_Tab);
    checkFocusFirst(user);
    checkFocusFirst(password);
    // The filled fields' text was selected for the screen reader too.
    QVERIFY(eventTypes(user).contains(QAccessible::TextSelectionChanged));

    // The password dialog's second field.
    MockFixture fixture;
    QVERIFY(fixture.isRunning());
    QVERIFY(LoginFlow::logIn(window, fixture.address()));
    ModalCatcher catcher;
    bool checked = false;
    catcher.onDialog([&](QDialog *dialog) {
        QVERIFY(QTest::qWaitFor([dialog] { return dialog->focusWidget() != nullptr; }));
        events.clear();
        QTest::keyClick(dialog->focusWidget(), Qt::Key_Tab);
        checkFocusFirst(dialog->focusWidget());
        checked = true;
        QTest::keyClick(dialog->focusWidget(), Qt::Key_Escape);
    });
    child<QPushButton>(window, "changePasswordButton")->click();
    QVERIFY(checked);
}

void TestAccessibility::languageMenuChecksCurrent_data()
{
    QTest::addColumn<QString>("saved");
    QTest::addColumn<QString>("picked");
    QTest::addColumn<QString>("checked"); // the one checked entry at the end, none when empty
    QTest::newRow("first start, then 日本語") << QString() << QStringLiteral("ja_JP") << QStringLiteral("ja_JP");
    QTest::newRow("saved 繁體中文") << QStringLiteral("zh_TW") << QString() << QStringLiteral("zh_TW");
    QTest::newRow("saved 中文, then English")
        << QStringLiteral("zh_CN") << QStringLiteral("en_US") << QStringLiteral("en_US");
    QTest::newRow("saved unknown code") << QStringLiteral("fr_FR") << QString() << QString();
}

void TestAccessibility::languageMenuChecksCurrent()
{
    QFETCH(QString, saved);
    QFETCH(QString, picked);
    QFETCH(QString, checked);
    if (!saved.isEmpty())
        QSettings(QStringLiteral("VDIClient"), QStringLiteral("Login")).setValue("language", saved);
    LoginWindow window;
    showActive(window);
    auto *menu = child<QMenu>(window, "languageMenu");
    if (saved.isEmpty()) {
        // A first start is in English.
        QCOMPARE(menu->actions().first()->isChecked(), true);
    }
    if (!picked.isEmpty())
        pickLanguage(window, picked);
    QAccessibleInterface *menuIface = accessible(menu);
    QCOMPARE(menuIface->childCount(), 4);
    for (int i = 0; i < 4; ++i) {
        QAction *action = menu->actions().at(i);
        const bool current = action->data().toString() == checked;
        QCOMPARE(action->isCheckable(), true);
        QCOMPARE(action->isChecked(), current);
        // A screen reader hears "日本語, checked".
        QAccessibleInterface *entry = menuIface->child(i);
        QVERIFY(entry->state().checkable);
        QCOMPARE(bool(entry->state().checked), current);
    }
}

void TestAccessibility::startKeepsFocusOffPowerButtons_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("badge");
    QTest::newRow("started") << 200 << QByteArray(R"({"code":0})") << QStringLiteral("Running");
    QTest::newRow("refused") << 200 << QByteArray(R"({"code":1})") << QStringLiteral("Stopped");
    QTest::newRow("server error") << 500 << QByteArray("{}") << QStringLiteral("Stopped");
}

void TestAccessibility::startKeepsFocusOffPowerButtons()
{
    // Space on Start: the button disables itself while its request runs,
    // and the focus goes to its card, never to Shutdown; a second Space
    // there does nothing.
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, badge);
    MockFixture fixture;
    QVERIFY(fixture.isRunning());
    vdimock::Script start{status, body.toStdString()};
    start.delayMs = 300;
    fixture.script("POST", "/api/v1/vm/102/start", start);
    LoginWindow window;
    showActive(window);
    QVERIFY(LoginFlow::logIn(window, fixture.address()));
    QTRY_COMPARE(focusedName(), QStringLiteral("vmStartButton_101"));
    waitForDemoCards(fixture, window);
    while (focusedName() != QLatin1String("vmStartButton_102"))
        press(Qt::Key_Tab);
    events.clear();
    press(Qt::Key_Space);
    auto *card = child<QFrame>(window, "vmCard_102");
    QCOMPARE(focused(), card);
    QVERIFY(!child<QPushButton>(window, "vmStartButton_102")->isEnabled());
    // A screen reader hears the card: its group's name.
    QCOMPARE(eventCount(card, QAccessible::Focus), 1);
    press(Qt::Key_Space);
    press(Qt::Key_Return);
    QVERIFY(fixture.waitForRequests("POST", "/api/v1/vm/102/start"));
    auto *startButton = child<QPushButton>(window, "vmStartButton_102");
    auto *badgeLabel = child<QLabel>(window, "vmStatusLabel_102");
    QTRY_VERIFY(startButton->isEnabled() || badgeLabel->text() != QLatin1String("Stopped"));
    QCOMPARE(badgeLabel->text(), badge);
    QTest::qWait(100);
    QCOMPARE(focused(), card);
    QCOMPARE(fixture.requests("POST", "/api/v1/vm/").size(), 1);
    // Tab goes on to the card's next button.
    press(Qt::Key_Tab);
    QCOMPARE(focusedName(), status == 200 && badge == QLatin1String("Running") ? QStringLiteral("vmStopButton_102")
                                                                               : QStringLiteral("vmStartButton_102"));
}

void TestAccessibility::outcomesAnnounced_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("scripted");    // a path answered otherwise, "" for none
    QTest::addColumn<int>("status");          // ... with this HTTP status
    QTest::addColumn<QByteArray>("body");     // ... and body
    QTest::addColumn<QStringList>("onLogin"); // said once the list is in
    QTest::addColumn<QString>("button");      // then pressed, "" for none
    QTest::addColumn<QStringList>("after");   // and what is said of it
    const QByteArray ok = R"({"code":0})";
    const QByteArray refused = R"({"code":1})";
    const QStringList four = {QStringLiteral("4 machines")};
    QTest::newRow("list") << "en_US"
                          << "demo"
                          << "" << 0 << ok << four << "" << QStringList();
    QTest::newRow("empty list") << "en_US"
                                << "nobody"
                                << "" << 0 << ok << QStringList{"No machines"} << "" << QStringList();
    QTest::newRow("list refused") << "en_US"
                                  << "demo"
                                  << "/api/v1/users/demo/vms" << 200 << refused << QStringList{"Server error"} << ""
                                  << QStringList();
    QTest::newRow("refresh") << "en_US"
                             << "demo"
                             << "" << 0 << ok << four << "refreshButton" << four;
    QTest::newRow("start") << "en_US"
                           << "demo"
                           << "" << 0 << ok << four << "vmStartButton_102" << QStringList{"Build Machine, Running"};
    QTest::newRow("start refused") << "en_US"
                                   << "demo"
                                   << "/api/v1/vm/102/start" << 200 << refused << four << "vmStartButton_102"
                                   << QStringList{"Build Machine: Start failed"};
    QTest::newRow("shutdown") << "en_US"
                              << "demo"
                              << "" << 0 << ok << four << "vmStopButton_101" << QStringList{"Office Desktop, Stopped"};
    QTest::newRow("restart") << "en_US"
                             << "demo"
                             << "" << 0 << ok << four << "vmRestartButton_101"
                             << QStringList{"Office Desktop: restart requested"};
    QTest::newRow("restart refused") << "en_US"
                                     << "demo"
                                     << "/api/v1/vm/101/restart" << 200 << refused << four << "vmRestartButton_101"
                                     << QStringList{"Office Desktop: Restart failed"};
    QTest::newRow("restore, server error") << "en_US"
                                           << "demo"
                                           << "/api/v1/vm/101/rollback" << 500 << ok << four << "vmRestoreButton_101"
                                           << QStringList{"Office Desktop: Restore failed"};
    QTest::newRow("shutdown, Japanese") << "ja_JP"
                                        << "demo"
                                        << "" << 0 << ok << QStringList{"4 台の仮想マシン"} << "vmStopButton_101"
                                        << QStringList{"Office Desktop, 停止中"};
    QTest::newRow("start refused, Simplified Chinese")
        << "zh_CN"
        << "demo"
        << "/api/v1/vm/102/start" << 200 << refused << QStringList{"4 台虚拟机"} << "vmStartButton_102"
        << QStringList{"Build Machine：开机失败"};
}

void TestAccessibility::outcomesAnnounced()
{
    // A screen reader is told, politely, what came of what the user did:
    // the list loaded (how many machines, or why not), a power operation's
    // new status or its failure. The status queries of the cards say
    // nothing.
    QFETCH(QString, language);
    QFETCH(QString, user);
    QFETCH(QString, scripted);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QStringList, onLogin);
    QFETCH(QString, button);
    QFETCH(QStringList, after);
    MockFixture fixture;
    QVERIFY(fixture.isRunning());
    fixture.server().addUser("nobody", "nobody-password");
    const QByteArray path = scripted.toUtf8();
    if (!scripted.isEmpty())
        fixture.script(scripted.startsWith(QLatin1String("/api/v1/users")) ? "GET" : "POST", path.constData(),
                       vdimock::Script{status, body.toStdString()});
    LoginWindow window;
    showActive(window);
    pickLanguage(window, language);
    events.clear();
    QVERIFY(LoginFlow::logIn(window, fixture.address(), user, user + QStringLiteral("-password")));
    if (user == QLatin1String("demo") && onLogin.first().contains(QLatin1Char('4'))) {
        QTRY_COMPARE(machineRequests(fixture, "/hasmilestone"), 4);
        QTRY_VERIFY(!child<QPushButton>(window, "vmRestoreButton_101")->isHidden());
    }
    QTRY_COMPARE(announcements().size(), onLogin.size());
    QTest::qWait(200);
    QCOMPARE(announcements(), onLogin);
    if (button.isEmpty())
        return;
    events.clear();
    child<QPushButton>(window, button)->click();
    QTRY_COMPARE(announcements().size(), after.size());
    if (button == QLatin1String("refreshButton"))
        QTRY_COMPARE(machineRequests(fixture, "/hasmilestone"), 8);
    QTest::qWait(200);
    QCOMPARE(announcements(), after);
}

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
