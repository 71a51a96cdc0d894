#include "app/loginwindow.h"
#include "loginflow.h"
#include "mockfixture.h"
#include "modalcatcher.h"
#include "testenv.h"
#include "widgetlookup.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

// The window at 200 % (QT_SCALE_FACTOR=2) on laptop and desktop screens:
// the window stays on its screen, and every control of every page can be
// reached with Tab and is then wholly in sight (the page scrolls to it).
class TestScaling : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void screens();
    void everyControlReachable_data();
    void everyControlReachable();
};

namespace {

// The screens of the run, side by side, in device pixels: 1920 by 1080, 1600
// by 1000, and 1600 by 1000 less a task bar and a title bar (96 and 62
// device pixels at 200 %), which offscreen windows do not have.
const char screenConfig[] = R"({"screens": [
    {"name": "1920x1080", "x": 0, "y": 0, "width": 1920, "height": 1080},
    {"name": "1600x1000", "x": 1920, "y": 0, "width": 1600, "height": 1000},
    {"name": "1600x1000 less bars", "x": 3520, "y": 0, "width": 1600, "height": 842}]})";

QScreen *screenNamed(const QString &name)
{
    for (QScreen *screen : QGuiApplication::screens()) {
        if (screen->name() == name)
            return screen;
    }
    return nullptr;
}

// Whether all of a widget is in sight: inside every ancestor up to its
// window (scroll areas clip it), and the window inside its screen.
QString hiddenPart(QWidget *widget)
{
    if (!widget->isVisible())
        return QStringLiteral("%1 is not shown").arg(widget->objectName());
    QRect rect = widget->rect();
    QWidget *inner = widget;
    for (QWidget *outer = widget->parentWidget(); outer; outer = outer->parentWidget()) {
        rect = QRect(inner->mapTo(outer, rect.topLeft()), rect.size());
        if (!outer->rect().contains(rect))
            return QStringLiteral("%1 is cut off by %2 (%3,%4 %5x%6 in %7x%8)")
                .arg(widget->objectName(), outer->objectName())
                .arg(rect.x())
                .arg(rect.y())
                .arg(rect.width())
                .arg(rect.height())
                .arg(outer->width())
                .arg(outer->height());
        inner = outer;
        if (outer->isWindow())
            break;
    }
    QWidget *window = widget->window();
    const QRect available = window->screen()->availableGeometry();
    if (!available.contains(window->frameGeometry()))
        return QStringLiteral("window %1,%2 %3x%4 is not inside its screen %5x%6")
            .arg(window->frameGeometry().x())
            .arg(window->frameGeometry().y())
            .arg(window->frameGeometry().width())
            .arg(window->frameGeometry().height())
            .arg(available.width())
            .arg(available.height());
    return QString();
}

// Tabs round the page from its first control until the focus comes back,
// checking each control in sight as it takes the focus; returns the names.
QStringList tabRound(QWidget *window)
{
    QStringList seen;
    QWidget *first = window->focusWidget();
    if (!first)
        return {QStringLiteral("(no focus)")};
    QWidget *current = first;
    for (int i = 0; i < 60; ++i) {
        // The view follows the focus at once.
        const QString hidden = hiddenPart(current);
        if (!hidden.isEmpty())
            return {hidden};
        seen.append(current->objectName());
        QTest::keyClick(current, Qt::Key_Tab);
        current = window->focusWidget();
        if (!current || current == first)
            break;
    }
    return seen;
}

} // namespace

void TestScaling::initTestCase()
{
    TestEnv::enableTestLocations();
    QCOMPARE(qApp->devicePixelRatio(), 2.0);
}

void TestScaling::init()
{
    TestEnv::resetStore();
}

void TestScaling::screens()
{
    // At 200 % a 1600 by 1000 screen leaves 800 by 500 pixels.
    QScreen *laptop = screenNamed(QStringLiteral("1600x1000"));
    QVERIFY(laptop);
    QCOMPARE(laptop->geometry().size(), QSize(800, 500));
    QCOMPARE(laptop->devicePixelRatio(), 2.0);
}

void TestScaling::everyControlReachable_data()
{
    QTest::addColumn<QString>("screen");
    for (const char *name : {"1920x1080", "1600x1000", "1600x1000 less bars"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestScaling::everyControlReachable()
{
    QFETCH(QString, screen);
    QScreen *target = screenNamed(screen);
    QVERIFY(target);
    MockFixture fixture;
    QVERIFY(fixture.isRunning());
    LoginWindow window;
    window.setScreen(target);
    window.move(target->geometry().topLeft());
    window.showMaximized();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QCOMPARE(window.screen(), target);
    QTRY_VERIFY(target->availableGeometry().contains(window.frameGeometry()));
    // Nor would a window manager hold it taller or wider than its screen.
    const QSize frame = window.frameGeometry().size() - window.geometry().size();
    const QSize room = target->availableGeometry().size() - frame;
    QVERIFY2(window.minimumWidth() <= room.width() && window.minimumHeight() <= room.height(),
             qPrintable(QStringLiteral("minimum %1x%2").arg(window.minimumWidth()).arg(window.minimumHeight())));

    // The login page, with its message line shown.
    LoginFlow::fillForm(window, QStringLiteral("127.0.0.1:1"), QStringLiteral("demo"), QStringLiteral("pw"));
    LoginFlow::clickLogin(window);
    auto *error = child<QLabel>(window, "errorLabel");
    QTRY_VERIFY(!error->text().isEmpty() && child<QPushButton>(window, "loginButton")->isEnabled());
    QVERIFY(error->isVisible());
    child<QLineEdit>(window, "serverEdit")->setFocus();
    const QStringList loginControls = tabRound(&window);
    // Where the panel does not fit, the page scrolled to each control.
    if (screen.contains(QLatin1String("bars")))
        QVERIFY(child<QScrollArea>(window, "loginPageContentScroll")->verticalScrollBar()->maximum() > 0);
    QCOMPARE(loginControls, QStringList({"serverEdit", "usernameEdit", "passwordEdit", "rememberPasswordCheck",
                                         "autoLoginCheck", "languageButton", "loginButton"}));

    // The machine list: card after card, then the bar.
    QVERIFY(LoginFlow::logIn(window, fixture.address()));
    QTRY_VERIFY(findWidget<QPushButton>(window, QStringLiteral("vmRestoreButton_103")) &&
                !child<QPushButton>(window, "vmRestoreButton_103")->isHidden());
    QTRY_VERIFY(!child<QPushButton>(window, "vmRestoreButton_101")->isHidden());
    QTRY_COMPARE(window.focusWidget()->objectName(), QStringLiteral("vmStartButton_101"));
    const QStringList listControls = tabRound(&window);
    QVERIFY2(listControls.size() == 21, qPrintable(listControls.join(QLatin1Char(' '))));
    QCOMPARE(listControls.mid(18), QStringList({"backButton", "changePasswordButton", "refreshButton"}));

    // The password dialog, on the same screen and whole.
    ModalCatcher catcher;
    QStringList dialogControls;
    catcher.onDialog([&](QDialog *dialog) {
        QVERIFY(QTest::qWaitFor([dialog] { return dialog->focusWidget() != nullptr; }));
        dialogControls = tabRound(dialog);
        dialog->reject();
    });
    child<QPushButton>(window, "changePasswordButton")->click();
    QCOMPARE(dialogControls.size(), 4);
    QVERIFY2(dialogControls.first() == QLatin1String("newPasswordEdit"), qPrintable(dialogControls.first()));
}

int main(int argc, char **argv)
{
    // The platform reads its screens from a file named relative to the
    // working folder (a platform argument cannot hold a drive's colon).
    QTemporaryDir folder;
    if (!folder.isValid())
        return 1;
    QFile config(folder.filePath(QStringLiteral("screens.json")));
    if (!config.open(QIODevice::WriteOnly) || config.write(screenConfig) < 0)
        return 1;
    config.close();
    const QString before = QDir::currentPath();
    QDir::setCurrent(folder.path());
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=screens.json");
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    QDir::setCurrent(before);
    TestScaling test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_scaling.moc"
