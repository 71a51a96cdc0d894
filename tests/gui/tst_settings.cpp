/*
 * Runs the login window against a settings store that is reset before each test row, and checks
 * both what the form shows and what the store holds afterwards. A test usually seeds the store
 * with writeStore() first and constructs a LoginWindow next, because the window reads the store
 * and does its start-up save while it is being built. Results are read back by key, or as raw
 * store content where a clear text password must not turn up. Tests that log in use a mock server
 * or a bare listening socket. Several tests build a second window to see what outlives the first.
 */
#include "app/loginwindow.h"
#include "logcapture.h"
#include "loginflow.h"
#include "mockfixture.h"
#include "modalcatcher.h"
#ifndef Q_OS_WIN
#include "settings/keyring.h"
#endif
#include "settings/loginsettings.h"
#include "testenv.h"
#include "widgetlookup.h"

#include <QCheckBox>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>

#include <memory>

// The login form kept between runs, the language choice, and the automatic
// login at start-up, each on a fresh settings store.
class TestSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this slot once before the tests. A slot whose name ends in _data is not a test:
    // it fills the table of rows for the slot of the same name, which then runs once per row.
    void initTestCase();
    void init();
    void firstStart();
    void loginWithoutRememberSavesTrimmedForm();
    void tickingAutoLoginStoresPasswordAtOnce();
    void passwordNotRememberedIsRemovedAtNextSave();
    void clearTextPasswordIsStoredProtected();
    void startUpSaveWritesOnlyAChange_data();
    void startUpSaveWritesOnlyAChange();
    void damagedPasswordCountsAsNone_data();
    void damagedPasswordCountsAsNone();
    void unusableKeyStoresNoClearText_data();
    void unusableKeyStoresNoClearText();
    void savedLanguage_data();
    void savedLanguage();
    void pickingJapanese();
    void switchReTextsConnectButtonsOfExistingCards_data();
    void switchReTextsConnectButtonsOfExistingCards();
    void rememberedUserIsLoggedInBySelf();
    void autoLogin_data();
    void autoLogin();
};

using Values = QList<QPair<QString, QVariant>>;

// Keys that are not listed keep their value, so a second call within one test changes an already
// used store instead of starting afresh. The sync puts the values on disk before a window or a raw
// read looks at them.
static void writeStore(const Values &values)
{
    QSettings settings(QStringLiteral("VDIClient"), QStringLiteral("Login"));
    for (const auto &value : values)
        settings.setValue(value.first, value.second);
    settings.sync();
}

// A missing key gives an invalid QVariant, which toString() turns into an empty string and
// toBool() into false. Use storeHas() where a missing key must be told from an empty or false one.
static QVariant stored(const QString &key)
{
    return QSettings(QStringLiteral("VDIClient"), QStringLiteral("Login")).value(key);
}

static bool storeHas(const QString &key)
{
    return QSettings(QStringLiteral("VDIClient"), QStringLiteral("Login")).contains(key);
}

// The raw content lets a test search for clear text under whatever key it may have been written.
static QByteArray settingsFile()
{
    return TestEnv::storeContent();
}

// The value can be read back as long as the key it was made with exists. Outside Windows init()
// removes that key, so a value made in a _data function is unreadable by the time its row runs. A
// failure ends the program through qFatal(), since the QVERIFY macros return without a value and
// cannot be used in a function that returns a string.
static QString protectedValue(const QString &password)
{
    const auto value = StoredPassword::protect(password);
    if (!value)
        qFatal("cannot protect a password");
    return *value;
}

// Takes the password key out of the keyring, where there is one (Linux).
static void dropKeyringKey()
{
#ifndef Q_OS_WIN
    Keyring::removeKey();
#endif
}

void TestSettings::initTestCase()
{
    TestEnv::enableTestLocations();
#ifndef Q_OS_WIN
    // Run through with-keyring, the key lives in a keyring that must answer.
    QByteArray key;
    // Both sides are booleans. With VDI_TEST_KEYRING set to 1 the keyring has to answer, though it
    // need not hold a key yet; without it the keyring has to be unavailable. A mismatch fails
    // initTestCase(), and Qt Test then runs none of the tests, so init() never gets to remove a
    // key from a keyring that was not meant for this run.
    QCOMPARE(Keyring::readKey(key) != Keyring::Status::Unavailable, qgetenv("VDI_TEST_KEYRING") == "1");
#endif
}

// Runs before each row, but after the _data function has built the whole table.
void TestSettings::init()
{
    TestEnv::resetStore();
    // A key may lie in this file or in the keyring, so both are emptied. If one were left, a value
    // protected earlier could still be read and the "key lost" row would fail.
    QFile::remove(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                  QStringLiteral("/VDIClient/login.key"));
    dropKeyringKey();
}

void TestSettings::firstStart()
{
    ModalCatcher catcher;
    LoginWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QVERIFY(child<QLineEdit>(window, "serverEdit")->text().isEmpty());
    QVERIFY(child<QLineEdit>(window, "usernameEdit")->text().isEmpty());
    QVERIFY(child<QLineEdit>(window, "passwordEdit")->text().isEmpty());
    QVERIFY(!child<QCheckBox>(window, "rememberPasswordCheck")->isChecked());
    QVERIFY(!child<QCheckBox>(window, "autoLoginCheck")->isChecked());
    QCOMPARE(child<QLabel>(window, "loginTitleLabel")->text(), QStringLiteral("VDI Login"));

    // The default language is applied, which saves the form once.
    QCOMPARE(stored("server"), QVariant(QString()));
    // Whole QVariants are compared here, not strings: a key that was never written would give an
    // invalid QVariant and fail, whereas toString() would make it look like a saved empty name.
    QCOMPARE(stored("username"), QVariant(QString()));
    QCOMPARE(stored("rememberPassword").toBool(), false);
    QCOMPARE(stored("autoLogin").toBool(), false);
    QCOMPARE(stored("language").toString(), QStringLiteral("en_US"));
    QVERIFY(!storeHas("password"));
    QVERIFY(storeHas("rememberPassword") && storeHas("autoLogin"));

    // The wait goes past the half second after which an automatic login starts. A login button
    // that is still enabled and a box count of zero then show that none was tried.
    QTest::qWait(800);
    QVERIFY(child<QPushButton>(window, "loginButton")->isEnabled());
    QCOMPARE(catcher.count(), 0);
}

// Server and user name are typed with a blank on either side and must be stored without them, for
// example " demo " as "demo". The password must be found neither under its key, nor elsewhere in
// the store, nor in the log, which is captured from before the window exists.
void TestSettings::loginWithoutRememberSavesTrimmedForm()
{
    MockFixture mock;
    QVERIFY(mock.isRunning());
    LogCapture log;
    LoginWindow window;
    QVERIFY(LoginFlow::logIn(window, QStringLiteral(" ") + mock.address() + QStringLiteral(" "),
                             QStringLiteral(" demo "), QStringLiteral("demo-password")));

    QCOMPARE(stored("server").toString(), mock.address());
    QCOMPARE(stored("username").toString(), QStringLiteral("demo"));
    QCOMPARE(stored("rememberPassword").toBool(), false);
    QCOMPARE(stored("autoLogin").toBool(), false);
    QCOMPARE(stored("language").toString(), QStringLiteral("en_US"));
    QVERIFY(!storeHas("password"));
    QVERIFY(!settingsFile().contains("demo-password"));
    QVERIFY(!log.contains(QStringLiteral("demo-password")));
}

void TestSettings::tickingAutoLoginStoresPasswordAtOnce()
{
    // The blanks at both ends belong to the password and must survive, unlike those of the user
    // name. The searches below look for "Kq7vZp2", a piece without blanks, so they would find the
    // password even if it had been trimmed on its way.
    const QString password = QStringLiteral("  Kq7vZp2 wordx  ");
    LogCapture log;
    {
        LoginWindow window;
        child<QLineEdit>(window, "usernameEdit")->setText(QStringLiteral("  demo  "));
        child<QCheckBox>(window, "rememberPasswordCheck")->click();
        QVERIFY(!storeHas("password")); // the remember box saves nothing by itself
        child<QLineEdit>(window, "passwordEdit")->setText(password);
        // This click is what saves, without any login. It comes after the password is typed
        // because the save takes the form as it stands at that moment.
        child<QCheckBox>(window, "autoLoginCheck")->click();

        QCOMPARE(stored("username").toString(), QStringLiteral("demo"));
        QCOMPARE(stored("autoLogin").toBool(), true);
        QCOMPARE(stored("rememberPassword").toBool(), true);
        const QString value = stored("password").toString();
        QVERIFY(StoredPassword::isProtected(value));
        QCOMPARE(StoredPassword::read(value), password);
        QVERIFY(!settingsFile().contains("Kq7vZp2"));
#ifdef Q_OS_WIN
        // In the user's registry branch, the password as the data protection
        // API's blob.
        QCOMPARE(TestEnv::registryValue(QStringLiteral("username")), QStringLiteral("demo"));
        QCOMPARE(TestEnv::registryValue(QStringLiteral("password")), value);
        QVERIFY(value.startsWith(QLatin1String("dpapi1:")));
        // Finding a known key shows that the raw content really holds the settings. Without this,
        // the search above that must find no password would also pass on empty content.
        QVERIFY(settingsFile().contains("autoLogin="));
#endif
    }

    // Restored with its blanks; the server is empty, so no automatic login.
    LoginWindow again;
    QCOMPARE(child<QLineEdit>(again, "passwordEdit")->text(), password);
    QCOMPARE(child<QLineEdit>(again, "usernameEdit")->text(), QStringLiteral("demo"));
    QVERIFY(child<QCheckBox>(again, "rememberPasswordCheck")->isChecked());
    QVERIFY(child<QCheckBox>(again, "autoLoginCheck")->isChecked());
    QVERIFY(!settingsFile().contains("Kq7vZp2"));
    QVERIFY(!log.contains(QStringLiteral("Kq7vZp2")));
}

// Both halves use the same store. The second writeStore() call puts a password back and turns the
// remember setting on, over what the first window saved.
void TestSettings::passwordNotRememberedIsRemovedAtNextSave()
{
    // A password left behind with the remember box off is not put into the
    // form, and the start-up save removes it.
    writeStore({{"password", protectedValue("left-behind")}, {"rememberPassword", false}});
    {
        LoginWindow window;
        QVERIFY(child<QLineEdit>(window, "passwordEdit")->text().isEmpty());
        QVERIFY(!storeHas("password"));
    }

    // Clearing the remember box saves nothing by itself; the next save does.
    writeStore({{"password", protectedValue("Zr4remembered")}, {"rememberPassword", true}});
    LoginWindow window;
    QCOMPARE(child<QLineEdit>(window, "passwordEdit")->text(), QStringLiteral("Zr4remembered"));
    // The box was on, so this click clears it, and the stored password is still there afterwards.
    // The auto-login click below then saves the form with the box off, which drops the password.
    // It also shows that ticking auto-login does not tick the remember box again.
    child<QCheckBox>(window, "rememberPasswordCheck")->click();
    QVERIFY(storeHas("password"));
    child<QCheckBox>(window, "autoLoginCheck")->click();
    QVERIFY(!storeHas("password"));
    QCOMPARE(stored("rememberPassword").toBool(), false);
}

void TestSettings::clearTextPasswordIsStoredProtected()
{
    // A stored value without a protection prefix is taken as the password itself, blanks included.
    writeStore({{"password", " Old clear9 "}, {"rememberPassword", true}});
    LoginWindow window;
    QCOMPARE(child<QLineEdit>(window, "passwordEdit")->text(), QStringLiteral(" Old clear9 "));

    // The start-up save already stored it protected.
    const QString value = stored("password").toString();
    QVERIFY(StoredPassword::isProtected(value));
    QCOMPARE(StoredPassword::read(value), QStringLiteral(" Old clear9 "));
    QVERIFY(!settingsFile().contains("Old clear9"));
}

// The save trims the user name. "demo" is unchanged by that and leaves nothing to write; " demo "
// becomes "demo", which differs from the store and has to be written.
void TestSettings::startUpSaveWritesOnlyAChange_data()
{
    QTest::addColumn<QString>("username");
    QTest::addColumn<bool>("written");
    QTest::newRow("form as saved") << "demo" << false;
    QTest::newRow("name to trim") << " demo " << true;
}

// The start-up save writes the store only where it changes something: a form
// as it was saved is not written (nor synced to disk) again at every start.
void TestSettings::startUpSaveWritesOnlyAChange()
{
#ifdef Q_OS_WIN
    QSKIP("the registry keeps no file whose writing shows");
#endif
    QFETCH(QString, username);
    QFETCH(bool, written);
    // The values are those the save itself would write, apart from the user name under test. No
    // password is listed because the remember setting is off, and a stored one would be removed,
    // which is a change too.
    writeStore({{"server", "127.0.0.1:9"},
                {"username", username},
                {"rememberPassword", false},
                {"autoLogin", false},
                {"language", "zh_CN"}});
    const QString path = TestEnv::settingsFilePath();
    // The file is dated one day back (86400 seconds), so a write by the window shows clearly even
    // though it follows within moments. Whole seconds are used so that the time reads back equal
    // on file systems that keep no finer ones.
    const QDateTime before = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 86400);
    {
        // Setting a file time needs an open file, and ReadWrite opens it without emptying it. The
        // block closes the file before the window reads the store.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(before, QFileDevice::FileModificationTime));
    }

    LoginWindow window;
    // The form shows the name as it was stored, blanks included. Trimming happens in the save, so
    // the store holds "demo" at the end of both rows.
    QCOMPARE(child<QLineEdit>(window, "usernameEdit")->text(), username);
    QCOMPARE(QFileInfo(path).lastModified() != before, written);
    QCOMPARE(stored("username").toString(), QStringLiteral("demo"));
    QCOMPARE(stored("server").toString(), QStringLiteral("127.0.0.1:9"));
    QCOMPARE(stored("language").toString(), QStringLiteral("zh_CN"));
    QCOMPARE(stored("autoLogin").toBool(), false);
}

void TestSettings::damagedPasswordCountsAsNone_data()
{
    QTest::addColumn<QString>("value");
#ifdef Q_OS_WIN
    QTest::newRow("not base64") << "dpapi1:%%%";
    QTest::newRow("too short") << "dpapi1:AAAA";
    const QString good = protectedValue("demo-password");
    QTest::newRow("flipped") << good.left(good.size() - 3) + (good.endsWith(QLatin1String("A==")) ? "B==" : "A==");
    // (The data protection key belongs to the user's account: it cannot be lost.)
#else
    QTest::newRow("not base64") << "sbox1:%%%";
    // "AAAA" is valid base64 for three bytes. Unlike the row before, it can be decoded and has to
    // be turned down for its content.
    QTest::newRow("too short") << "sbox1:AAAA";
    const QString good = protectedValue("demo-password");
    // The last three characters are exchanged for others that are sure to differ: "A==" becomes
    // "B==", and any other ending becomes "A==". The length stays the same.
    QTest::newRow("flipped") << good.left(good.size() - 3) + (good.endsWith(QLatin1String("A==")) ? "B==" : "A==");
    QTest::newRow("key lost") << good; // init() removes the key it was made with
#endif
}

void TestSettings::damagedPasswordCountsAsNone()
{
    QFETCH(QString, value);
    // Apart from the password, everything an automatic login needs is set. If the damaged value
    // were taken as a password, a login would start within the 800 ms waited below and disable the
    // button or bring up a box.
    writeStore({{"server", "127.0.0.1:9"},
                {"username", "demo"},
                {"password", value},
                {"rememberPassword", true},
                {"autoLogin", true}});
    ModalCatcher catcher;
    LoginWindow window;
    QVERIFY(child<QLineEdit>(window, "passwordEdit")->text().isEmpty());
    QTest::qWait(800);
    QVERIFY(child<QPushButton>(window, "loginButton")->isEnabled());
    QCOMPARE(catcher.count(), 0);
}

void TestSettings::unusableKeyStoresNoClearText_data()
{
    QTest::addColumn<bool>("protectedBefore");
    QTest::addColumn<bool>("keptAfter");
    QTest::newRow("protected value is kept for its key") << true << true;
    QTest::newRow("clear text is removed") << false << false;
}

// With a key file that cannot be used the password cannot be protected: it
// is not stored in clear, and a protected value already there stays for the
// day its key is readable again.
void TestSettings::unusableKeyStoresNoClearText()
{
#ifdef Q_OS_WIN
    QSKIP("Windows keeps no key file: the data protection key belongs to the user's account");
#endif
    QFETCH(bool, protectedBefore);
    QFETCH(bool, keptAfter);
    // The value has to be protected before the key file is overwritten below, since protecting
    // needs a usable key.
    const QString before = protectedBefore ? protectedValue("Mx8stored") : QStringLiteral("Mx8stored");
    writeStore({{"password", before}, {"rememberPassword", true}});
    const QString keyPath = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                            QStringLiteral("/VDIClient/login.key");
    {
        QFile key(keyPath);
        QVERIFY(key.open(QIODevice::WriteOnly | QIODevice::Truncate));
        key.write("damaged");
    }
    dropKeyringKey(); // nor is there a key in a keyring

    LoginWindow window;
    // The protected value cannot be opened without its key, so the field stays empty. Clear text
    // needs no key and is shown.
    QCOMPARE(child<QLineEdit>(window, "passwordEdit")->text(),
             protectedBefore ? QString() : QStringLiteral("Mx8stored"));
    child<QLineEdit>(window, "passwordEdit")->setText(QStringLiteral("Nw3typed"));
    // The click forces a save with a newly typed password that cannot be protected.
    child<QCheckBox>(window, "autoLoginCheck")->click();

    QCOMPARE(storeHas("password"), keptAfter);
    // The kept value must be the old one unchanged. The typed password is lost in both rows, as it
    // could be stored in clear text only.
    if (keptAfter)
        QCOMPARE(stored("password").toString(), before);
    QVERIFY(!settingsFile().contains("Nw3typed"));
    QVERIFY(!settingsFile().contains("Mx8stored"));
    // A password that cannot be protected does not stop the rest of the form from being saved.
    QCOMPARE(stored("autoLogin").toBool(), true);
}

void TestSettings::savedLanguage_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("storedAfter");
    QTest::addColumn<bool>("saved");
    QTest::newRow("traditional chinese") << "zh_TW"
                                         << "VDI 登入"
                                         << "登入"
                                         << "zh_TW" << true;
    // With an empty language no texts are applied and no save follows, so the window keeps its
    // built-in English.
    QTest::newRow("empty applies nothing") << ""
                                           << "VDI Login"
                                           << "Login"
                                           << "" << false;
    // For a language without texts the labels show the text keys themselves, and the unknown name
    // stays in the store.
    QTest::newRow("unknown shows keys") << "fr_FR"
                                        << "title"
                                        << "login"
                                        << "fr_FR" << true;
}

void TestSettings::savedLanguage()
{
    QFETCH(QString, language);
    QFETCH(QString, title);
    QFETCH(QString, login);
    QFETCH(QString, storedAfter);
    QFETCH(bool, saved);

    writeStore({{"language", language}});
    LoginWindow window;
    QCOMPARE(child<QLabel>(window, "loginTitleLabel")->text(), title);
    QCOMPARE(child<QPushButton>(window, "loginButton")->text(), login);
    QCOMPARE(window.windowTitle(), QStringLiteral("VDI Client"));
    QCOMPARE(stored("language").toString(), storedAfter);
    // The store was seeded with the language alone, so a "server" key can come from nowhere but
    // the window's save.
    QCOMPARE(storeHas("server"), saved);
}

void TestSettings::pickingJapanese()
{
    {
        LoginWindow window;
        auto *menu = child<QMenu>(window, "languageMenu");
        // value() gives a null pointer for an index outside the list, which the next check
        // catches. The menu order is English, zh_CN, zh_TW, ja_JP, counted from 0.
        QAction *japanese = menu->actions().value(3);
        QVERIFY(japanese);
        QCOMPARE(japanese->text(), QStringLiteral("日本語"));
        japanese->trigger();

        QCOMPARE(child<QLabel>(window, "loginTitleLabel")->text(), QStringLiteral("VDI ログイン"));
        QCOMPARE(child<QLineEdit>(window, "serverEdit")->placeholderText(), QStringLiteral("サーバー"));
        QCOMPARE(child<QLineEdit>(window, "usernameEdit")->placeholderText(), QStringLiteral("ユーザー名"));
        QCOMPARE(child<QLineEdit>(window, "passwordEdit")->placeholderText(), QStringLiteral("パスワード"));
        QCOMPARE(child<QCheckBox>(window, "rememberPasswordCheck")->text(), QStringLiteral("パスワードを保存"));
        QCOMPARE(child<QCheckBox>(window, "autoLoginCheck")->text(), QStringLiteral("自動ログイン"));
        QCOMPARE(child<QPushButton>(window, "loginButton")->text(), QStringLiteral("ログイン"));
        // The list page, made after the switch, is in the language picked.
        LoginFlow::openListPage(window);
        QCOMPARE(child<QLabel>(window, "vmListTitleLabel")->text(), QStringLiteral("仮想マシン一覧"));
        QCOMPARE(child<QPushButton>(window, "backButton")->text(), QStringLiteral("戻る"));
        QCOMPARE(child<QPushButton>(window, "changePasswordButton")->text(), QStringLiteral("パスワードを変更"));
        QCOMPARE(child<QPushButton>(window, "refreshButton")->text(), QStringLiteral("更新"));
        // The globe on the language button, the menu entries and the window title are the same in
        // every language.
        QCOMPARE(child<QPushButton>(window, "languageButton")->text(), QStringLiteral("🌐"));
        QCOMPARE(menu->actions().value(0)->text(), QStringLiteral("English"));
        QCOMPARE(window.windowTitle(), QStringLiteral("VDI Client"));
        QCOMPARE(stored("language").toString(), QStringLiteral("ja_JP"));
    }

    // The first window is gone by now, so this one can know the language from the store alone.
    LoginWindow again;
    QCOMPARE(child<QLabel>(again, "loginTitleLabel")->text(), QStringLiteral("VDI ログイン"));
    QCOMPARE(child<QPushButton>(again, "loginButton")->text(), QStringLiteral("ログイン"));
    QCOMPARE(again.windowTitle(), QStringLiteral("VDI Client"));
}

// menuEntry is the index in the language menu, where 0 is English. Both Chinese rows expect the
// same word for refresh, so the other two columns tell them apart.
void TestSettings::switchReTextsConnectButtonsOfExistingCards_data()
{
    QTest::addColumn<int>("menuEntry");
    QTest::addColumn<QString>("connect");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("refresh");
    QTest::newRow("zh_CN") << 1 << QStringLiteral("连接") << QStringLiteral("VDI 登录") << QStringLiteral("刷新");
    QTest::newRow("zh_TW") << 2 << QStringLiteral("連接") << QStringLiteral("VDI 登入") << QStringLiteral("刷新");
    QTest::newRow("ja_JP") << 3 << QStringLiteral("接続") << QStringLiteral("VDI ログイン") << QStringLiteral("更新");
}

// Cards left from an earlier list (Back keeps them) take the new language
// on their Connect buttons only; cards that a newer list replaced are gone.
void TestSettings::switchReTextsConnectButtonsOfExistingCards()
{
    QFETCH(int, menuEntry);
    QFETCH(QString, connect);
    QFETCH(QString, title);
    QFETCH(QString, refresh);
    MockFixture mock;
    QVERIFY(mock.isRunning());
    LoginWindow window;
    QVERIFY(LoginFlow::logIn(window, mock.address()));
    // The first list must be complete before it is replaced, or the later wait for card 104 to
    // disappear would be over before that card had ever been made.
    QTRY_VERIFY(window.findChild<QPushButton *>(QStringLiteral("vmConnectButton_104")));

    // A refresh that lists one machine replaces the four cards by one.
    vdimock::Script oneMachine;
    oneMachine.body = R"({"code":0,"data":[{"vmid":101,"vm_name":"Office Desktop","os":"Windows 11"}]})";
    mock.script(QStringLiteral("GET"), QStringLiteral("/api/v1/users/demo/vms"), oneMachine);
    QTest::mouseClick(child<QPushButton>(window, "refreshButton"), Qt::LeftButton);
    // The wait for 104 to go comes first. Card 101 is in both lists, so finding it proves nothing
    // until the old cards are gone.
    QTRY_VERIFY(!window.findChild<QPushButton *>(QStringLiteral("vmConnectButton_104")));
    QTRY_VERIFY(window.findChild<QPushButton *>(QStringLiteral("vmConnectButton_101")));
    // The label is looked up after the exchange, since the one from the first list went with its
    // card.
    auto *badge = child<QLabel>(window, "vmStatusLabel_101");
    // The scripted list carries no status, so the text is waited for. It has to be there before
    // the switch for the later check to show that the switch left it alone.
    QTRY_COMPARE(badge->text(), QStringLiteral("Running"));

    QTest::mouseClick(child<QPushButton>(window, "backButton"), Qt::LeftButton);
    QCOMPARE(LoginFlow::currentPage(window), 0);
    child<QMenu>(window, "languageMenu")->actions().value(menuEntry)->trigger();

    QCOMPARE(child<QPushButton>(window, "vmConnectButton_101")->text(), connect);
    QCOMPARE(child<QPushButton>(window, "refreshButton")->text(), refresh);
    // From here to the badge the card keeps its English texts, although the page around it has
    // changed language.
    QCOMPARE(child<QPushButton>(window, "vmStartButton_101")->text(), QStringLiteral("Start"));
    QCOMPARE(child<QPushButton>(window, "vmStopButton_101")->text(), QStringLiteral("Shutdown"));
    QCOMPARE(child<QPushButton>(window, "vmRestartButton_101")->text(), QStringLiteral("Restart"));
    QCOMPARE(child<QPushButton>(window, "vmRestoreButton_101")->text(), QStringLiteral("Restore"));
    QCOMPARE(badge->text(), QStringLiteral("Running"));
    QCOMPARE(child<QLabel>(window, "loginTitleLabel")->text(), title);
    QCOMPARE(window.windowTitle(), QStringLiteral("VDI Client"));
}

// Remember-password and auto-login saved on: the client logs in by itself
// half a second after start, in the saved language.
void TestSettings::rememberedUserIsLoggedInBySelf()
{
    MockFixture mock;
    QVERIFY(mock.isRunning());
    writeStore({{"server", mock.address()},
                {"username", "demo"},
                {"password", protectedValue("demo-password")},
                {"rememberPassword", true},
                {"autoLogin", true},
                {"language", "ja_JP"}});

    LoginWindow window;
    window.show();
    QVERIFY(mock.waitForRequests(QStringLiteral("POST"), QStringLiteral("/api/v1/auth/login")));
    const auto logins = mock.requests(QStringLiteral("POST"), QStringLiteral("/api/v1/auth/login"));
    // The request carries the password in readable form, which shows that the stored value was
    // opened again before the login.
    QCOMPARE(MockFixture::jsonBody(logins.first()).value(QStringLiteral("password")).toString(),
             QStringLiteral("demo-password"));
    QTRY_COMPARE(LoginFlow::currentPage(window), 1);
    QCOMPARE(child<QLabel>(window, "vmListTitleLabel")->text(), QStringLiteral("仮想マシン一覧"));
    // The login that just succeeded must not have replaced the protected value with clear text.
    QVERIFY(StoredPassword::isProtected(stored("password").toString()));
}

void TestSettings::autoLogin_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("rememberPassword");
    QTest::addColumn<bool>("autoLoginOn");
    QTest::addColumn<QString>("outcome"); // "none", "connects" or the text of a box

    // The "%1" stands for the port of the listening socket, which is known only when the row runs.
    QTest::newRow("all four hold") << "127.0.0.1:%1"
                                   << "demo"
                                   << "demo-password" << true << true << "connects";
    QTest::newRow("server with blanks around") << "  127.0.0.1:%1 "
                                               << "demo"
                                               << "demo-password" << true << true << "connects";
    QTest::newRow("auto-login off") << "127.0.0.1:%1"
                                    << "demo"
                                    << "demo-password" << true << false << "none";
    QTest::newRow("password not remembered") << "127.0.0.1:%1"
                                             << "demo"
                                             << "demo-password" << false << true << "none";
    // Without a "%1" the row never points at the socket. It passes because no login is started and
    // no box appears.
    QTest::newRow("server of spaces") << "   "
                                      << "demo"
                                      << "demo-password" << true << true << "none";
    QTest::newRow("no user name") << "127.0.0.1:%1"
                                  << ""
                                  << "demo-password" << true << true << "none";
    QTest::newRow("user name of spaces") << "127.0.0.1:%1"
                                         << "  "
                                         << "demo-password" << true << true << "none";
    // A password of spaces passes the start-up test; the login itself then
    // asks for a password.
    QTest::newRow("password of spaces") << "127.0.0.1:%1"
                                        << "demo"
                                        << "   " << true << true << "Please enter password";
}

// The login is observed as the health check's connection arriving at a
// listening socket (or the box the login shows).
void TestSettings::autoLogin()
{
    QFETCH(QString, server);
    QFETCH(QString, username);
    QFETCH(QString, password);
    QFETCH(bool, rememberPassword);
    QFETCH(bool, autoLoginOn);
    QFETCH(QString, outcome);

    QTcpServer listener;
    // No port is given, so the system picks a free one.
    QVERIFY(listener.listen(QHostAddress::LocalHost));
    int connections = 0;
    connect(&listener, &QTcpServer::newConnection, this, [&] {
        // Connections are accepted but never answered. The login therefore stays pending, and its
        // disabled button and "Logging in..." text can be checked without a race. The accepted
        // sockets belong to the listener and are deleted with it.
        while (listener.hasPendingConnections())
            listener.nextPendingConnection();
        ++connections;
    });
    if (server.contains(QLatin1String("%1")))
        server = server.arg(listener.serverPort());
    // The password is protected here and not in the _data function, because init() has just
    // removed any earlier key.
    writeStore({{"server", server},
                {"username", username},
                {"password", protectedValue(password)},
                {"rememberPassword", rememberPassword},
                {"autoLogin", autoLoginOn},
                {"language", "en_US"}});

    ModalCatcher catcher;
    auto window = std::make_unique<LoginWindow>();
    window->show();
    auto *loginButton = child<QPushButton>(*window, "loginButton");
    // The form shows the server with the blanks it was stored with; the second row still connects,
    // so they are taken off for the login.
    QCOMPARE(child<QLineEdit>(*window, "serverEdit")->text(), server);

    // Nothing happens before the half second is over.
    QTest::qWait(300);
    QCOMPARE(connections, 0);
    QCOMPARE(catcher.count(), 0);
    QVERIFY(loginButton->isEnabled());

    if (outcome == QLatin1String("none")) {
        // Together with the 300 ms above this makes 1.5 seconds, three times the delay of the
        // automatic login.
        QTest::qWait(1200);
        QCOMPARE(connections, 0);
        QCOMPARE(catcher.count(), 0);
        QVERIFY(loginButton->isEnabled());
    } else if (outcome == QLatin1String("connects")) {
        QTRY_VERIFY_WITH_TIMEOUT(connections > 0, 3000);
        QVERIFY(!loginButton->isEnabled());
        QCOMPARE(loginButton->text(), QStringLiteral("Logging in..."));
    } else {
        QVERIFY(catcher.waitForBoxes(1, 3000));
        QCOMPARE(catcher.boxes().first().text, outcome);
        // The missing password is noticed before the server is contacted.
        QCOMPARE(connections, 0);
    }
    // In the rows that connect, the window is destroyed here with its login still pending, while
    // the listener and the catcher still exist.
    window.reset();
}

QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
