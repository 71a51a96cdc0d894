/*
 * Builds the login window in test after test and compares the texts, sizes, style sheets and
 * painted pixels of its widgets with fixed values. Widgets are found by object name, so renaming
 * one in the window's code breaks the lookup here. Each test makes what it needs from the store
 * that init() has just emptied. The machine list's widgets can be looked up only after
 * LoginFlow::openListPage or a switch of the stack to page 1. Where the window system or the
 * layout answers late, the QTRY macros poll instead of comparing at once.
 */
#include "app/highcontraststyles.h"
#include "app/loginwindow.h"
#include "app/look.h"
#include "app/styles.h"
#include "loginflow.h"
#include "testenv.h"
#include "vms/cardstyle.h"
#include "widgetlookup.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// The window as a user first sees it, on an empty settings store.
class TestWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs these slots in the order they are declared, apart from the setup slots and the
    // _data ones. A _data slot fills the table for the test of the same name, which then runs once
    // for each row. A new test has to be declared here to run at all.
    void initTestCase();
    void init();
    void frame();
    void loginPageTexts_data();
    void loginPageTexts();
    void listPageTexts_data();
    void listPageTexts();
    void hiddenAndEmpty();
    void languageMenu();
    void qtTextsFollowLanguage_data();
    void qtTextsFollowLanguage();
    void globeDrawn();
    void sizes();
    void manyCardsScrollInsteadOfGrowing();
    void highContrastLook_data();
    void highContrastLook();
    void gnomeAsksHighContrast_data();
    void gnomeAsksHighContrast();
    void gradientBehindEachPage_data();
    void gradientBehindEachPage();
};

void TestWindow::initTestCase()
{
    TestEnv::enableTestLocations();
}

// Qt Test calls this before each test function and again before each data row. The rows of
// highContrastLook depend on that: "forced off" leaves its key in the store, and the next row
// expects no key.
void TestWindow::init()
{
    TestEnv::resetStore();
}

// Checks the window's fixed properties while it is maximized, then its ordinary size once it is
// restored.
void TestWindow::frame()
{
    LoginWindow window;
    window.showMaximized();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QCOMPARE(window.windowTitle(), QStringLiteral("VDI Client"));
    QVERIFY(!window.windowIcon().isNull());
    QCOMPARE(window.minimumSize(), QSize(480, 560));
    QVERIFY(window.isMaximized());
    auto *stack = child<QStackedWidget>(window, "stackedWidget");
    QCOMPARE(stack->count(), 2);
    QCOMPARE(stack->currentIndex(), 0);
    QCOMPARE(stack->currentWidget()->objectName(), QStringLiteral("loginPage"));
    // The machine list page is made when it is first shown, not before the
    // first frame.
    QVERIFY(findWidget<QWidget>(window, "vmListPage"));
    // The page has to exist from the start, so that the stack counts two pages and index 1 is
    // valid; its panel is what shows that the contents have been made.
    QVERIFY(!findWidget<QWidget>(window, "vmListPanel"));

    // The platform may apply the restored size some time after the call, so the size is polled.
    window.showNormal();
    QTRY_COMPARE(window.size(), QSize(600, 650));
}

// Each row pairs a widget's object name with the text it shows in English, the language used when
// the store is empty.
void TestWindow::loginPageTexts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::newRow("title") << "loginTitleLabel"
                           << "VDI Login";
    QTest::newRow("server placeholder") << "serverEdit"
                                        << "Server";
    QTest::newRow("username placeholder") << "usernameEdit"
                                          << "Username";
    QTest::newRow("password placeholder") << "passwordEdit"
                                          << "Password";
    QTest::newRow("remember") << "rememberPasswordCheck"
                              << "Remember Password";
    QTest::newRow("auto login") << "autoLoginCheck"
                                << "Auto Login";
    QTest::newRow("login") << "loginButton"
                           << "Login";
    // This row checks only the text the button carries; globeDrawn checks what is painted.
    QTest::newRow("globe") << "languageButton"
                           << "🌐";
}

// Picks the text by widget type, so one table can hold labels, fields and buttons: a field gives
// its placeholder, not its contents, and QAbstractButton covers check boxes as well as push
// buttons. Any other widget, or null, gives an empty string, which matches no row of either table.
static QString shownText(QWidget *widget)
{
    if (auto *label = qobject_cast<QLabel *>(widget))
        return label->text();
    if (auto *edit = qobject_cast<QLineEdit *>(widget))
        return edit->placeholderText();
    if (auto *button = qobject_cast<QAbstractButton *>(widget))
        return button->text();
    return QString();
}

void TestWindow::loginPageTexts()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    LoginWindow window;
    QCOMPARE(shownText(child<QWidget>(window, qPrintable(name))), text);
}

// QFETCH reads the current row of the running test, so it works in a plain function too. A failed
// QCOMPARE returns only from this function, not from its caller, so the caller should do nothing
// after calling it.
static void compareListPageText()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    LoginWindow window;
    LoginFlow::openListPage(window);
    QCOMPARE(shownText(child<QWidget>(window, qPrintable(name))), text);
}

void TestWindow::listPageTexts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::newRow("title") << "vmListTitleLabel"
                           << "Virtual Machine List";
    QTest::newRow("back") << "backButton"
                          << "Back";
    QTest::newRow("change password") << "changePasswordButton"
                                     << "Change Password";
    QTest::newRow("refresh") << "refreshButton"
                             << "Refresh";
}

void TestWindow::listPageTexts()
{
    compareListPageText();
}

void TestWindow::hiddenAndEmpty()
{
    LoginWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // isVisible() is also false when a parent is hidden, so this check means something only
    // because the window has been shown first.
    QVERIFY(!child<QLabel>(window, "errorLabel")->isVisible());
    QVERIFY(child<QLabel>(window, "errorLabel")->text().isEmpty());
    for (const char *name : {"serverEdit", "usernameEdit", "passwordEdit"})
        QVERIFY2(child<QLineEdit>(window, name)->text().isEmpty(), name);
    QVERIFY(!child<QCheckBox>(window, "rememberPasswordCheck")->isChecked());
    QVERIFY(!child<QCheckBox>(window, "autoLoginCheck")->isChecked());
    QCOMPARE(child<QLineEdit>(window, "passwordEdit")->echoMode(), QLineEdit::Password);
    QCOMPARE(child<QLineEdit>(window, "serverEdit")->echoMode(), QLineEdit::Normal);
    QCOMPARE(child<QLineEdit>(window, "usernameEdit")->echoMode(), QLineEdit::Normal);
    QVERIFY(child<QPushButton>(window, "loginButton")->isEnabled());

    // No login was attempted by itself.
    QTest::qWait(700);
    QCOMPARE(child<QPushButton>(window, "loginButton")->text(), QStringLiteral("Login"));

    // The list page's message line is hidden and its card container empty.
    LoginFlow::openListPage(window);
    // isHidden() tells whether the label itself was hidden, whatever the state of the page around
    // it.
    QVERIFY(child<QLabel>(window, "vmListStatusLabel")->isHidden());
    // A layout's count includes stretches and spacers, so 0 means that it holds no items of any
    // kind, not just no cards.
    QCOMPARE(child<QWidget>(window, "vmListContainer")->layout()->count(), 0);
}

void TestWindow::languageMenu()
{
    LoginWindow window;
    auto *menu = child<QMenu>(window, "languageMenu");
    QCOMPARE(menu->parent(), &window);
    QCOMPARE(child<QPushButton>(window, "languageButton")->menu(), menu);

    const QList<QAction *> actions = menu->actions();
    QCOMPARE(actions.size(), 4);
    const QStringList labels{"English", "中文", "繁體中文", "日本語"};
    const QStringList codes{"en_US", "zh_CN", "zh_TW", "ja_JP"};
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(actions[i]->text(), labels[i]);
        // The action's data holds the language code, which qtTextsFollowLanguage uses to pick an
        // entry without relying on its label or position.
        QCOMPARE(actions[i]->data().toString(), codes[i]);
    }
}

// Qt's own texts (a line edit's context menu, a message box's standard
// button) change with the window's language, and back to English.
void TestWindow::qtTextsFollowLanguage_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("selectAll");
    QTest::addColumn<QString>("cancel");
    QTest::newRow("en_US") << "en_US"
                           << "Select All"
                           << "Cancel";
    QTest::newRow("zh_CN") << "zh_CN"
                           << "全选"
                           << "取消";
    QTest::newRow("zh_TW") << "zh_TW"
                           << "全部選擇"
                           << "取消";
    QTest::newRow("ja_JP") << "ja_JP"
                           << "すべてを選択"
                           << "キャンセル";
}

void TestWindow::qtTextsFollowLanguage()
{
    QFETCH(QString, language);
    QFETCH(QString, selectAll);
    QFETCH(QString, cancel);
    LoginWindow window;
    // Triggers the menu entry as a click would. A code that no entry carries triggers nothing, and
    // the comparison of texts that follows then fails for the languages other than English.
    const auto choose = [&window](const QString &code) {
        for (QAction *action : child<QMenu>(window, "languageMenu")->actions()) {
            if (action->data().toString() == code)
                action->trigger();
        }
    };
    // The last entry of the context menu, and the Cancel button, without
    // the shortcut and the mnemonic.
    const auto qtTexts = [&window] {
        // The caller owns the menu that createStandardContextMenu() returns, hence the unique_ptr.
        // It is made anew on each call because its texts are translated when it is created; a menu
        // kept from before would still show the old language.
        const std::unique_ptr<QMenu> menu(child<QLineEdit>(window, "serverEdit")->createStandardContextMenu());
        // Qt puts the shortcut after a tab in the action's text, so "Select All\tCtrl+A" becomes
        // "Select All".
        const QString last = menu->actions().last()->text().section(QLatin1Char('\t'), 0, 0);
        // The box is never shown: its standard button has its text as soon as it is made.
        QMessageBox box(QMessageBox::Warning, QString(), QString(), QMessageBox::Cancel, &window);
        const QString button = box.button(QMessageBox::Cancel)->text();
        // remove() changes the string in place, so it works on copies of the two constants;
        // "&Cancel" becomes "Cancel".
        return QStringList{QString(last).remove(QLatin1Char('&')), QString(button).remove(QLatin1Char('&'))};
    };

    choose(language);
    QCOMPARE(qtTexts(), QStringList({selectAll, cancel}));
    choose("en_US");
    QCOMPARE(qtTexts(), QStringList({"Select All", "Cancel"}));
}

// The globe is drawn in colour, the size of the emoji at the button's font
// size and near the button's centre, whatever fonts the machine has.
void TestWindow::globeDrawn()
{
    LoginWindow window;
    window.showMaximized();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *button = child<QPushButton>(window, "languageButton");
    // The grab is in device pixels, so on a screen with a scale of 2 the image is twice as wide
    // and high as the button.
    const QImage image = button->grab().toImage().convertToFormat(QImage::Format_ARGB32);

    // The globe's own sky blue (hue about 200 degrees, saturated), which
    // nothing else on the page has.
    QRect blue;
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor colour = image.pixelColor(x, y);
            // Saturation and value run from 0 to 255, and the hue test lets through 186 to 214
            // degrees. Grey pixels have hue -1, which is 201 away from 200, so they drop out.
            if (colour.hsvSaturation() > 150 && qAbs(colour.hsvHue() - 200) < 15 && colour.value() > 150) {
                // Uniting one-pixel rectangles grows the bounding box of the blue pixels: (3,4)
                // and (10,9) give a box of 8 by 6 at (3,4). The first union starts from a null
                // rectangle, which adds nothing.
                blue |= QRect(x, y, 1, 1);
                ++count;
            }
        }
    }
    // Asks for a real area of blue before the box is measured, as a few stray pixels could also
    // span a box of the right size.
    QVERIFY2(count > 60, qPrintable(QString::number(count)));
    // Turns device pixels back into the button's own units: an image 90 wide for a button 45 wide
    // gives 2, and a blue box of 38 pixels then measures 19.
    const qreal scale = image.width() / qreal(button->width());
    QVERIFY2(qAbs(blue.width() / scale - 19) <= 3 && qAbs(blue.height() / scale - 19) <= 3,
             qPrintable(QStringLiteral("%1x%2").arg(blue.width()).arg(blue.height())));
    // QRect's centre is a whole pixel and QRectF's is not. At scale 1 a box from x 13 to 31 has
    // its centre at 22 and a button 45 wide at 22.5, an offset of -0.5, well within the tolerance
    // of 3.
    const QPointF offset = QPointF(blue.center()) / scale - QRectF(button->rect()).center();
    QVERIFY2(qAbs(offset.x()) <= 3 && qAbs(offset.y()) <= 3,
             qPrintable(QStringLiteral("%1,%2").arg(offset.x()).arg(offset.y())));
}

void TestWindow::sizes()
{
    LoginWindow window;
    window.showMaximized();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    auto *panel = child<QWidget>(window, "loginPanel");
    QCOMPARE(panel->maximumWidth(), 420);
    QVERIFY(panel->width() <= 420);
    // Centred on the page.
    const QRect page = child<QWidget>(window, "loginPage")->rect();
    // Whole-number centres can differ by one even when the layout is exact: a page 1001 wide has
    // its centre at 500, and a panel of 420 placed at 290 has it at 499. geometry() is in the
    // parent's coordinates, so this holds while the panel's parent shares the page's origin.
    QVERIFY(qAbs(panel->geometry().center().x() - page.center().x()) <= 1);
    QVERIFY(qAbs(panel->geometry().center().y() - page.center().y()) <= 1);

    for (const char *name : {"serverEdit", "usernameEdit", "passwordEdit"})
        QCOMPARE(child<QWidget>(window, name)->minimumHeight(), 45);
    QCOMPARE(child<QWidget>(window, "loginButton")->minimumHeight(), 50);
    // Equal minimum and maximum sizes fix the button at 45 by 38, whatever the layout around it
    // does.
    QCOMPARE(child<QWidget>(window, "languageButton")->minimumSize(), QSize(45, 38));
    QCOMPARE(child<QWidget>(window, "languageButton")->maximumSize(), QSize(45, 38));
    QCOMPARE(panel->layout()->spacing(), 25);
    QCOMPARE(panel->layout()->contentsMargins(), QMargins(40, 40, 40, 40));

    // The panel and the container do not exist before the list page is opened, so their sizes come
    // last.
    LoginFlow::openListPage(window);
    QCOMPARE(child<QWidget>(window, "vmListPanel")->maximumWidth(), 800);
    auto *container = child<QWidget>(window, "vmListContainer");
    QCOMPARE(container->layout()->spacing(), 15);
    QCOMPARE(container->layout()->contentsMargins(), QMargins(20, 20, 20, 20));
}

void TestWindow::manyCardsScrollInsteadOfGrowing()
{
    LoginWindow window;
    window.showMaximized();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Switching the stack directly makes the page without a login. It has to come before the
    // lookups below, which need the page's contents.
    child<QStackedWidget>(window, "stackedWidget")->setCurrentIndex(1);

    auto *container = child<QWidget>(window, "vmListContainer");
    auto *scroll = child<QScrollArea>(window, "vmListScrollArea");
    auto *bar = child<QWidget>(window, "vmListButtonBar");

    // A few cards fit: no scrolling, and the container shows at its full height.
    for (int i = 0; i < 2; ++i) {
        // Bare frames are enough, since only the sizes the layout works with matter here. Adding
        // one to the layout of a container makes the container its parent, which deletes it later.
        auto *card = new QFrame;
        card->setMinimumHeight(40);
        container->layout()->addWidget(card);
    }
    // (The window takes its maximized size when the platform gets round to it.)
    QTRY_COMPARE(scroll->verticalScrollBar()->maximum(), 0);
    QTRY_COMPARE(scroll->height(), container->height());

    // Far more cards than the screen holds: the window does not grow past the
    // screen, the buttons stay on it, and the cards scroll.
    for (int i = 0; i < 40; ++i) {
        auto *card = new QFrame;
        // With the first two frames, and the spacing of 15 and margins of 20 that sizes() checks,
        // the container needs at least 4080 + 41 * 15 + 40 = 4735 pixels of height.
        card->setMinimumSize(600, 100);
        container->layout()->addWidget(card);
    }
    QTRY_VERIFY(scroll->verticalScrollBar()->maximum() > 0);
    // The vertical bar gets room of its own instead of squeezing the cards
    // into a horizontal bar as well.
    QTRY_COMPARE(scroll->horizontalScrollBar()->maximum(), 0);
    const int screenHeight = window.screen()->availableGeometry().height();
    // If the scroll area passed the cards' full height on to the window's layout, the minimum
    // would exceed the screen here and the window would be forced to grow.
    QVERIFY(window.minimumSizeHint().height() <= screenHeight);
    // The point lies just below the bar's last row of pixels, so a bar that ends exactly at the
    // window's bottom edge still passes.
    const QPoint barBottom = bar->mapTo(&window, QPoint(0, bar->height()));
    QVERIFY(barBottom.y() <= window.height());
}

void TestWindow::gnomeAsksHighContrast_data()
{
    // The key file always asks for high contrast, so the desktop's name alone decides the result.
    // XDG_CURRENT_DESKTOP is a list separated by colons, which is why "ubuntu:GNOME" counts as
    // GNOME. The null value in the last row means that the variable is unset, not empty.
    QTest::addColumn<QByteArray>("desktop");
    QTest::addColumn<bool>("high");
    QTest::newRow("GNOME") << QByteArray("GNOME") << true;
    QTest::newRow("GNOME under another name") << QByteArray("ubuntu:GNOME") << true;
    QTest::newRow("another desktop") << QByteArray("KDE") << false;
    QTest::newRow("no desktop") << QByteArray() << false;
}

void TestWindow::gnomeAsksHighContrast()
{
    // GNOME's own high-contrast setting (here in GSettings' key-file store)
    // is read on GNOME's desktops, and only there.
#ifdef Q_OS_WIN
    QSKIP("GNOME's settings are a Linux desktop's");
#else
    QFETCH(QByteArray, desktop);
    QFETCH(bool, high);
    QVERIFY2(QFile::exists(QStringLiteral("/usr/share/glib-2.0/schemas/org.gnome.desktop.a11y.interface.gschema.xml")),
             "GNOME's schemas are missing: run scripts/install-deps");
    // Static, so that the rows share one directory and one key file. The process keeps the store
    // it opened first, and a directory made for each row would be deleted under it.
    static QTemporaryDir config;
    // Writes the file once, at the first row. The QFile closes as the lambda returns, so the
    // contents are on disk before the setting is read.
    static const bool written = [] {
        QDir().mkpath(config.filePath(QStringLiteral("glib-2.0/settings")));
        QFile keyfile(config.filePath(QStringLiteral("glib-2.0/settings/keyfile")));
        return keyfile.open(QIODevice::WriteOnly) &&
               keyfile.write("[org/gnome/desktop/a11y/interface]\nhigh-contrast=true\n") > 0;
    }();
    QVERIFY(written);
    // GSettings takes its store once, at its first use in the process.
    qputenv("GSETTINGS_BACKEND", "keyfile");
    // Tells an unset variable from an empty one: qgetenv gives a null array for a variable that is
    // not set, and putting that back removes it again.
    const auto put = [](const char *name, const QByteArray &value) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    };
    const QByteArray configHome = qgetenv("XDG_CONFIG_HOME");
    const QByteArray desktopBefore = qgetenv("XDG_CURRENT_DESKTOP");
    put("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    put("XDG_CURRENT_DESKTOP", desktop);
    // The answer is kept and compared only after both variables are restored. A failed QCOMPARE
    // returns at once, and the tests after it would otherwise run with this row's environment.
    const bool asked = Look::platformAsksHighContrast();
    put("XDG_CONFIG_HOME", configHome);
    put("XDG_CURRENT_DESKTOP", desktopBefore);
    QCOMPARE(asked, high);
#endif
}

void TestWindow::gradientBehindEachPage_data()
{
    // The value is the page's index in the stack.
    QTest::addColumn<int>("page");
    QTest::newRow("login") << 0;
    QTest::newRow("machine list") << 1;
}

// Only the central widget paints the window's gradient; the stack and its
// pages paint none of their own over it. Top to bottom, from light to
// darker blue, on either page, also after the other one was shown.
void TestWindow::gradientBehindEachPage()
{
    QFETCH(int, page);
    LoginWindow window;
    window.showMaximized();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *stack = child<QStackedWidget>(window, "stackedWidget");
    // Shows the other page first: for page 0 the stack goes to 1 and back, and for page 1 it stays
    // at 0 and then moves. The waits let each page be laid out and painted.
    stack->setCurrentIndex(1 - page);
    QTest::qWait(50);
    stack->setCurrentIndex(page);
    QTest::qWait(50);

    const QImage frame = window.grab().toImage();
    // Allows 3 steps in each colour channel for rounding in the gradient: an expected red of 0xdb,
    // which is 219, accepts 216 to 222.
    const auto near = [](QRgb pixel, QRgb expected) {
        return qAbs(qRed(pixel) - qRed(expected)) <= 3 && qAbs(qGreen(pixel) - qGreen(expected)) <= 3 &&
               qAbs(qBlue(pixel) - qBlue(expected)) <= 3;
    };
    // Samples both edges and the middle of the first and last rows. The colour must not change
    // from side to side, and a background painted by the stack or a page would show at these
    // points.
    for (const int x : {0, frame.width() / 2, frame.width() - 1}) {
        QVERIFY2(near(frame.pixel(x, 0), qRgb(0xdb, 0xea, 0xfe)), qPrintable(QString::number(x)));
        QVERIFY2(near(frame.pixel(x, frame.height() - 1), qRgb(0x93, 0xc5, 0xfd)), qPrintable(QString::number(x)));
    }
}

// The macro expands to main(), which needs only the class declaration, so the test defined after
// it is run like the others.
QTEST_MAIN(TestWindow)
void TestWindow::highContrastLook_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<bool>("high");
    QTest::newRow("forced on") << QStringLiteral("on") << true;
    QTest::newRow("forced off") << QStringLiteral("off") << false;
    // The expected value comes from the same function that answers for the platform, so this row
    // checks that the window follows the answer, whatever it is on this machine. The empty setting
    // means that no key is written.
    QTest::newRow("as the platform asks") << QString() << Look::platformAsksHighContrast();
}

void TestWindow::highContrastLook()
{
    // The settings key forces the look either way; without it the platform
    // decides. Every sheet of the window is of that look, the cards' as
    // well, and the fields' placeholders keep their own colour.
    QFETCH(QString, setting);
    QFETCH(bool, high);
    // The key is written before the window is made. The temporary QSettings is destroyed at the
    // end of the statement, which stores the value.
    if (!setting.isEmpty())
        QSettings(QStringLiteral("VDIClient"), QStringLiteral("Login")).setValue("highContrast", setting);
    LoginWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const auto expect = [high](const char *defaultSheet, const char *highSheet) {
        return QLatin1String(high ? highSheet : defaultSheet);
    };
    QCOMPARE(child<QLineEdit>(window, "serverEdit")->styleSheet(), expect(Styles::input, HighContrastStyles::input));
    QCOMPARE(child<QPushButton>(window, "loginButton")->styleSheet(),
             expect(Styles::loginButton, HighContrastStyles::loginButton));
    QCOMPARE(child<QMenu>(window, "languageMenu")->styleSheet(), expect(Styles::menu, HighContrastStyles::menu));
    // The gradient, the list's panel and its cards are drawn through models
    // that carry the sheets (vms/cardstyle.h).
    const auto modelSheet = [&window](const char *name) {
        // A widget without a model gives an empty sheet, so the comparison fails with a message
        // instead of the test reading through a null pointer.
        const QWidget *model = CardStyle::modelOf(child<QWidget>(window, name));
        return model ? model->styleSheet() : QString();
    };
    QCOMPARE(modelSheet("centralWidget"), expect(Styles::gradientBackground, HighContrastStyles::gradientBackground));
    const QColor placeholder = child<QLineEdit>(window, "passwordEdit")->palette().color(QPalette::PlaceholderText);
    // Comparing with the flag checks both directions: the high-contrast colour has to be there
    // when the look is on and must not be there when it is off.
    QCOMPARE(placeholder == QColor::fromString(Look::highContrastPlaceholder), high);

    LoginFlow::openListPage(window);
    QCOMPARE(child<QPushButton>(window, "refreshButton")->styleSheet(),
             expect(Styles::listButton, HighContrastStyles::listButton));
    QCOMPARE(modelSheet("vmListPanel"), expect(Styles::panel, HighContrastStyles::panel));
    const QString cards = modelSheet("vmListContainer");
    // The container's sheet joins the rules for several parts of a card, so the button's sheet is
    // searched for inside it instead of compared with the whole.
    QVERIFY(cards.contains(expect(Styles::cardButton, HighContrastStyles::cardButton)));
    QCOMPARE(cards.contains(QLatin1String("#047857")), high); // the running badge
}

#include "tst_window.moc"
