/*
 * Renders styled controls off their widgets into images and compares them, once per data row. A
 * row carries a factory and two style sheets; the test calls the factory twice in one window, so
 * that two identical widgets differ by their sheet alone. Focus is then moved away from the
 * control, onto it and away again, with a grab at each stop: the first must equal the old look,
 * the second must have the same size but more accent pixels, and the third must equal the first.
 * When a look or colour check fails, the two images concerned are saved to the temporary
 * directory.
 */
#include "app/languagebutton.h"
#include "app/styles.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QHBoxLayout>
#include <QImage>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <functional>

// The focus ring: every styled control looks exactly as it did while it has
// no keyboard focus, and shows a ring in the accent colour (#3b82f6) while it
// has, at the same size. The earlier sheets are copies, kept apart from the
// code on purpose.
class TestFocusRing : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void ringOnlyWithFocus_data();
    void ringOnlyWithFocus();
};

namespace {

const char oldCheckBox[] =
    "QCheckBox {   font-size: 13px;   color: #64748b;   spacing: 5px;}QCheckBox::indicator {   width: 18px;   "
    "height: 18px;   border: 2px solid #cbd5e1;   border-radius: 4px;   background-color: white;}"
    "QCheckBox::indicator:checked {   background-color: #3b82f6;   border-color: #3b82f6;}"
    "QCheckBox::indicator:checked:hover {   background-color: #2563eb;}";
const char oldLanguageButton[] =
    "QPushButton {   background: transparent;   border: none;   font-size: 20px;   padding: 6px 0px;   "
    "qproperty-alignment: AlignCenter;}QPushButton::menu-indicator {   image: none;}QPushButton:hover {   "
    "background: transparent;}QPushButton:pressed {   background: transparent;}";
const char oldLoginButton[] =
    "QPushButton {   background-color: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #3b82f6, stop:1 #2563eb);   "
    "color: white;   border: none;   border-radius: 8px;   font-size: 16px;   font-weight: bold;   padding: 12px;}"
    "QPushButton:hover {   background-color: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #2563eb, stop:1 "
    "#1d4ed8);}QPushButton:pressed {   background-color: #1e40af;}QPushButton:disabled {   background-color: "
    "#cbd5e1;   color: #94a3b8;}";
const char oldListButton[] =
    "QPushButton {   background-color: white;   border: 2px solid #e1e8ed;   border-radius: 8px;   font-size: "
    "14px;   padding: 10px 20px;   color: #4400ff;}QPushButton:hover {   border-color: #3b82f6;   "
    "background-color: #f0f9ff;}QPushButton:pressed {   background-color: #e1e8ed;}QPushButton:disabled {   "
    "background-color: #cbd5e1;   color: #94a3b8;}";
const char oldCardButton[] =
    "QPushButton {   background-color: #93c5fd;   border: none;   border-radius: 6px;   font-size: 15px;   padding: "
    "12px 24px;   color: white;}QPushButton:hover {   background-color: #60a5fa;}QPushButton:pressed {   "
    "background-color: #1e40af;}QPushButton:disabled {   background-color: #cbd5e1;   color: #94a3b8;}";

using Make = std::function<QWidget *(QWidget *parent)>;

// Returns a factory and not a widget, since the parent window exists only once the test runs and
// each row needs two widgets. The flag is captured by value because this call has ended by then.
Make checkBox(bool ticked)
{
    return [ticked](QWidget *parent) {
        auto *box = new QCheckBox(QStringLiteral("Remember Password"), parent);
        box->setChecked(ticked);
        return box;
    };
}

Make globe()
{
    return [](QWidget *parent) {
        auto *button = new LanguageButton(QStringLiteral("🌐"), parent);
        button->setFixedSize(45, 38);
        // The button is the menu's parent, so the menu is deleted with it.
        button->setMenu(new QMenu(button));
        return button;
    };
}

// Only the pointer to the text is captured, so the text must outlive the row, as a string literal
// does. A minimum height of 0 sets no lower bound.
Make button(const char *text, int minimumHeight = 0)
{
    return [text, minimumHeight](QWidget *parent) {
        auto *made = new QPushButton(QLatin1String(text), parent);
        made->setMinimumHeight(minimumHeight);
        return made;
    };
}

// Pixels in or near the accent colour (anti-aliased edges and text count).
int accentPixels(const QImage &image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            // The comparison adds 1 or 0. Red may be 35 to 83, green 106 to 154 and blue 222 or
            // more, so the darker #2563eb is not counted: its green of 99 is 31 away.
            n += qAbs(qRed(pixel) - 0x3b) <= 24 && qAbs(qGreen(pixel) - 0x82) <= 24 && qAbs(qBlue(pixel) - 0xf6) <= 24;
        }
    }
    return n;
}

QImage grabbed(QWidget *widget)
{
    // One pixel format without alpha for every grab, so that comparing two images compares their
    // colours.
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

void keep(const QImage &image, const QString &what)
{
    image.save(QDir::tempPath() + QStringLiteral("/focusring-") + what + QStringLiteral(".png"));
}

} // namespace

// Lets a factory travel through the test data table as a QVariant. It has to stand at global
// scope, before the first use of the type in a column.
Q_DECLARE_METATYPE(Make)

void TestFocusRing::ringOnlyWithFocus_data()
{
    // Column names and types must match the QFETCH lines of the test.
    QTest::addColumn<Make>("make");
    QTest::addColumn<QString>("oldSheet");
    QTest::addColumn<QString>("newSheet");
    QTest::newRow("check box") << checkBox(false) << QString::fromLatin1(oldCheckBox)
                               << QString::fromLatin1(Styles::checkBox);
    // A ticked indicator is filled with the accent colour already, which is why the test compares
    // counts with and without focus: 300 pixels without would call for at least 340 with it.
    QTest::newRow("ticked check box") << checkBox(true) << QString::fromLatin1(oldCheckBox)
                                      << QString::fromLatin1(Styles::checkBox);
    QTest::newRow("globe") << globe() << QString::fromLatin1(oldLanguageButton)
                           << QString::fromLatin1(Styles::languageButton);
    QTest::newRow("login button") << button("Login", 50) << QString::fromLatin1(oldLoginButton)
                                  << QString::fromLatin1(Styles::loginButton);
    QTest::newRow("list button") << button("Change Password") << QString::fromLatin1(oldListButton)
                                 << QString::fromLatin1(Styles::listButton);
    QTest::newRow("card button") << button("Connect") << QString::fromLatin1(oldCardButton)
                                 << QString::fromLatin1(Styles::cardButton);
}

void TestFocusRing::ringOnlyWithFocus()
{
    QFETCH(Make, make);
    QFETCH(QString, oldSheet);
    QFETCH(QString, newSheet);

    // Side by side on the panel's colour: the control with the earlier
    // sheet, the same with today's, and a line edit to hold the focus.
    QWidget window;
    window.setStyleSheet(QLatin1String(Styles::panel));
    auto *layout = new QHBoxLayout(&window);
    QWidget *before = make(&window);
    before->setStyleSheet(oldSheet);
    QWidget *now = make(&window);
    now->setStyleSheet(newSheet);
    // Created last, so it follows the control under test in the tab order. The window owns all
    // three widgets and deletes them on every return, early failures included.
    QWidget *elsewhere = new QPushButton(QStringLiteral("elsewhere"), &window);
    for (QWidget *widget : {before, now, elsewhere})
        layout->addWidget(widget);
    window.show();
    // Widgets get keyboard focus only in an active window, so the focus checks below depend on
    // this wait.
    QVERIFY(QTest::qWaitForWindowActive(&window));

    // Showing a window can give focus to one of its controls; moving it here first keeps a ring
    // out of both plain grabs.
    elsewhere->setFocus();
    QTRY_VERIFY(elsewhere->hasFocus());
    const QImage plainBefore = grabbed(before);
    const QImage plain = grabbed(now);
    // Makes the row's name fit for a file name: "ticked check box" becomes "ticked-check-box".
    const QString row = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
    if (plain != plainBefore) {
        keep(plainBefore, row + QStringLiteral("-before"));
        keep(plain, row + QStringLiteral("-now"));
        QFAIL("without the focus the control looks different");
    }

    // Shift+Tab steps back from the last widget to the one created just before it, reaching the
    // control as a keyboard user would.
    QTest::keyClick(elsewhere, Qt::Key_Tab, Qt::ShiftModifier);
    QTRY_VERIFY(now->hasFocus());
    const QImage focused = grabbed(now);
    // A ring that took extra room would shift the layout around the control whenever focus moved.
    QCOMPARE(focused.size(), plain.size());
    // The ring (a frame, and for a check box its label too) in the accent
    // colour: many more accent pixels than without the focus.
    if (accentPixels(focused) < accentPixels(plain) + 40) {
        keep(plain, row + QStringLiteral("-plain"));
        keep(focused, row + QStringLiteral("-focused"));
        QFAIL(qPrintable(QStringLiteral("%1 accent pixels with the focus, %2 without")
                             .arg(accentPixels(focused))
                             .arg(accentPixels(plain))));
    }

    // And gone again with the focus.
    elsewhere->setFocus();
    QTRY_VERIFY(elsewhere->hasFocus());
    // An exact comparison, so even one pixel left over from the ring fails the row.
    QCOMPARE(grabbed(now), plain);
}

QTEST_MAIN(TestFocusRing)
#include "tst_focusring.moc"
