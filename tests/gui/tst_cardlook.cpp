#include "app/loginwindow.h"
#include "app/look.h"
#include "loginflow.h"
#include "mockfixture.h"
#include "testenv.h"
#include "vms/cardstyle.h"
#include "vms/cardwidgets.h"
#include "vms/elidedlabel.h"

#include <QDir>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QVBoxLayout>

#include <string>

// The cards look exactly as they did when every widget carried a style sheet
// of its own: the real cards, filled in by the mock server's answers, are
// rendered pixel for pixel like a reference tree built the old way from
// copies of the old sheets.
class TestCardLook : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cardsLookAsBefore();
    void cardDrawnAsUnderItsSheet_data();
    void cardDrawnAsUnderItsSheet();
    void sharedSizesAsMeasured_data();
    void sharedSizesAsMeasured();
};

namespace {

// Copies of the sheets, kept apart from the code on purpose.
const char boxSheet[] = "QWidget {   background-color: #f5f7fa;   border-radius: 8px;}";
const char cardSheet[] =
    "QFrame {   background-color: #f5f7fa;   border: 2px solid #e1e8ed;   border-radius: 8px;   padding: 20px;}";
const char nameSheet[] = "font-size: 20px;font-weight: bold;color: #1e40af;background-color: #dbeafe;padding: 8px "
                         "12px;border-radius: 6px;";
const char buttonSheet[] =
    "QPushButton {   background-color: #93c5fd;   border: none;   border-radius: 6px;   font-size: 15px;   padding: "
    "12px 24px;   color: white;}QPushButton:hover {   background-color: #60a5fa;}QPushButton:pressed {   "
    "background-color: #1e40af;}QPushButton:disabled {   background-color: #cbd5e1;   color: #94a3b8;}";

QString newBadgeSheet()
{
    return QStringLiteral("font-size: 14px;font-weight: bold;color: #64748b;padding: 8px 15px;background-color: "
                          "white;border-radius: 6px;border: 2px solid #64748b;");
}

QString updatedBadgeSheet(const char *colour)
{
    return QStringLiteral("font-size: 13px;color: %1;padding: 5px 10px;background-color: white;border-radius: "
                          "6px;border: 1px solid %1;")
        .arg(QLatin1String(colour));
}

struct ReferenceCard {
    const char *name;
    const char *badgeText;
    QString badgeSheet;
    bool restoreShown;
    bool startEnabled;
};

// A card as it was built when each widget had its own sheet.
const char longMachineName[] = "A machine whose name is far too long";

QFrame *oldCard(const ReferenceCard &card)
{
    auto *frame = new QFrame;
    frame->setStyleSheet(QLatin1String(cardSheet));
    auto *layout = new QVBoxLayout(frame);
    layout->setSpacing(15);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *header = new QHBoxLayout;
    header->setSpacing(15);
    auto *name = new ElidedLabel;
    name->setText(QLatin1String(card.name));
    name->setStyleSheet(QLatin1String(nameSheet));
    header->addWidget(name);
    header->addStretch(0);
    auto *badge = new QLabel(QLatin1String(card.badgeText));
    badge->setStyleSheet(card.badgeSheet);
    header->addWidget(badge);
    layout->addLayout(header);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(15);
    for (const char *text : {"Start", "Shutdown", "Restart", "Restore", "Connect"}) {
        auto *button = new QPushButton(QLatin1String(text));
        button->setStyleSheet(QLatin1String(buttonSheet));
        if (qstrcmp(text, "Restore") == 0 && !card.restoreShown)
            button->hide();
        if (qstrcmp(text, "Start") == 0)
            button->setEnabled(card.startEnabled);
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);
    return frame;
}

// One card of either kind in a container of its own: the way the cards
// were styled before (the container's sheet, the parts picked by
// property), or drawn by the cards' style.
struct OneCard {
    QWidget *container = nullptr;
    QFrame *card = nullptr;
    ElidedLabel *name = nullptr;
    QLabel *badge = nullptr;
    QList<QPushButton *> buttons;
};

OneCard makeOneCard(QWidget *parent, bool bySheet, const QString &name, const QString &look, bool restoreShown)
{
    OneCard made;
    made.container = new QWidget(parent);
    if (bySheet)
        made.container->setStyleSheet(CardStyle::containerStyleSheet());
    else
        CardStyle::setPart(made.container, CardStyle::Part::Container);
    auto *layout = new QVBoxLayout(made.container);
    layout->setSpacing(15);
    layout->setContentsMargins(20, 20, 20, 20);
    made.card = new QFrame(made.container);
    made.card->setFocusPolicy(Qt::ClickFocus);
    layout->addWidget(made.card);
    auto *cardLayout = new QVBoxLayout(made.card);
    cardLayout->setSpacing(15);
    cardLayout->setContentsMargins(0, 0, 0, 0);
    auto *header = new QHBoxLayout;
    header->setSpacing(15);
    made.name = new ElidedLabel(made.card);
    made.name->setText(name);
    made.badge = new QLabel(look == QLatin1String("new") ? QStringLiteral("Unknown") : look.mid(7), made.card);
    made.badge->setProperty(CardStyle::badgeProperty, look);
    if (bySheet) {
        made.name->setProperty("vmCardPart", QStringLiteral("name"));
    } else {
        CardStyle::setPart(made.card, CardStyle::Part::Card);
        CardStyle::setPart(made.name, CardStyle::Part::Name);
        CardStyle::setPart(made.badge, CardStyle::Part::Badge);
    }
    header->addWidget(made.name);
    header->addStretch(0);
    header->addWidget(made.badge);
    cardLayout->addLayout(header);
    auto *row = new QHBoxLayout;
    row->setSpacing(15);
    for (const char *text : {"Start", "Shutdown", "Restart", "Restore", "Connect"}) {
        auto *button = new QPushButton(QLatin1String(text), made.card);
        if (!bySheet)
            CardStyle::setPart(button, CardStyle::Part::Button);
        if (qstrcmp(text, "Restore") == 0)
            button->setVisible(restoreShown);
        row->addWidget(button);
        made.buttons.append(button);
    }
    cardLayout->addLayout(row);
    return made;
}

QImage rendered(QWidget *widget, qreal scale)
{
    QImage image(widget->size() * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    widget->render(&image);
    return image;
}

// The first pixel that differs, for the failure message.
QString firstDifference(const QImage &actual, const QImage &expected)
{
    if (actual.size() != expected.size())
        return QStringLiteral("sizes %1x%2 and %3x%4")
            .arg(actual.width())
            .arg(actual.height())
            .arg(expected.width())
            .arg(expected.height());
    for (int y = 0; y < actual.height(); ++y) {
        for (int x = 0; x < actual.width(); ++x) {
            if (actual.pixel(x, y) != expected.pixel(x, y))
                return QStringLiteral("at %1,%2: %3, expected %4")
                    .arg(x)
                    .arg(y)
                    .arg(actual.pixel(x, y), 8, 16, QLatin1Char('0'))
                    .arg(expected.pixel(x, y), 8, 16, QLatin1Char('0'));
        }
    }
    return QString();
}

} // namespace

void TestCardLook::initTestCase()
{
    TestEnv::enableTestLocations();
    TestEnv::resetStore();
}

void TestCardLook::cardsLookAsBefore()
{
    // Every badge: the demo machines 101 running and 103 paused with restore
    // points, 102 stopped; 104 answers a status the client does not know;
    // 105 and 106, machines the server does not know, answer no query, so
    // they keep the badge of a new card.
    MockFixture fixture;
    QVERIFY(fixture.isRunning());
    fixture.script(
        "GET", "/api/v1/users/demo/vms",
        vdimock::Script{200, R"({"code":0,"data":[{"vmid":101,"vm_name":"Office Desktop"},)"
                             R"({"vmid":102,"vm_name":"Build Machine"},{"vmid":103,"vm_name":"Design Workstation"},)"
                             R"({"vmid":104,"vm_name":"Test Lab"},{"vmid":105,"vm_name":"Spare Machine"},)"
                             R"({"vmid":106,"vm_name":")" +
                                 std::string(longMachineName) + R"("}]})"});
    fixture.script("GET", "/api/v1/vm/104/currentstatus",
                   vdimock::Script{200, R"({"code":0,"data":{"status":"odd"}})"});
    LoginWindow window;
    window.resize(900, 900);
    window.show();
    QVERIFY(LoginFlow::logIn(window, fixture.address()));
    for (const char *id : {"101", "102", "103", "104"})
        QVERIFY(fixture.waitForRequests("GET", QStringLiteral("/api/v1/vm/%1/hasmilestone").arg(QLatin1String(id))));
    QVERIFY(fixture.waitForRequests("GET", QStringLiteral("/api/v1/vm/105/currentstatus")));
    QVERIFY(fixture.waitForRequests("GET", QStringLiteral("/api/v1/vm/106/currentstatus")));
    QTRY_VERIFY(!window.findChild<QPushButton *>(QStringLiteral("vmRestoreButton_103"))->isHidden());
    QTRY_VERIFY(!window.findChild<QPushButton *>(QStringLiteral("vmRestoreButton_101"))->isHidden());
    QTRY_COMPARE(window.findChild<QLabel *>(QStringLiteral("vmStatusLabel_102"))->text(), QStringLiteral("Stopped"));
    QTRY_COMPARE(window.findChild<QLabel *>(QStringLiteral("vmStatusLabel_104"))->text(), QStringLiteral("Unknown"));
    window.findChild<QPushButton *>(QStringLiteral("vmStartButton_101"))->setEnabled(false);
    QTest::qWait(300); // the last layout pass and paint

    auto *container = window.findChild<QWidget *>(QStringLiteral("vmListContainer"));
    QVERIFY(container);
    // A name label is a QLabel to Qt's meta-object system.
    auto *longName = dynamic_cast<ElidedLabel *>(window.findChild<QLabel *>(QStringLiteral("vmNameLabel_106")));
    QVERIFY(longName);

    // The reference container, a child like the real one, so both render
    // their rounded corners on a transparent ground.
    QWidget holder;
    auto *reference = new QWidget(&holder);
    reference->setStyleSheet(QLatin1String(boxSheet));
    auto *layout = new QVBoxLayout(reference);
    layout->setSpacing(15);
    layout->setContentsMargins(20, 20, 20, 20);
    const ReferenceCard cards[] = {
        {"Office Desktop", "Running", updatedBadgeSheet("#10b981"), true, false},
        {"Build Machine", "Stopped", updatedBadgeSheet("#ef4444"), false, true},
        {"Design Workstation", "Paused", updatedBadgeSheet("#f59e0b"), true, true},
        {"Test Lab", "Unknown", updatedBadgeSheet("#dc3545"), false, true},
        {"Spare Machine", "Unknown", newBadgeSheet(), false, true},
        {longMachineName, "Unknown", newBadgeSheet(), false, true},
    };
    for (const ReferenceCard &card : cards)
        layout->addWidget(oldCard(card));
    holder.show();
    QVERIFY(QTest::qWaitForWindowExposed(&holder));

    // The window at its narrowest (the long name cut), a pixel short of where
    // the name fits, where it just fits, and wider, up to where the list stops
    // growing: the card's parts share the room as the reference's box layouts
    // share it, and mirror it as they do right to left. Where the name fits
    // depends on the fonts at hand, so it is found, not assumed.
    const auto resizeTo = [&window](int width) {
        window.resize(width, 900);
        if (!QTest::qWaitFor([&] { return window.width() == width; }))
            return false;
        QTest::qWait(300); // the last layout pass and paint
        return true;
    };
    int cut = window.minimumWidth();
    int whole = 1600;
    QVERIFY(resizeTo(cut));
    QVERIFY(longName->isElided());
    QVERIFY(resizeTo(whole));
    QVERIFY(!longName->isElided());
    while (whole - cut > 1) {
        const int middle = (cut + whole) / 2;
        QVERIFY(resizeTo(middle));
        (longName->isElided() ? cut : whole) = middle;
    }
    qInfo("the long name is whole from a window %d wide", whole);
    struct Width {
        int window;
        bool nameCut;
        Qt::LayoutDirection direction;
    };
    const auto restoreDirection = qScopeGuard([] { QGuiApplication::setLayoutDirection(Qt::LeftToRight); });
    for (const Width width : {Width{window.minimumWidth(), true, Qt::LeftToRight}, Width{cut, true, Qt::LeftToRight},
                              Width{whole, false, Qt::LeftToRight}, Width{whole + 40, false, Qt::LeftToRight},
                              Width{1600, false, Qt::LeftToRight}, Width{window.minimumWidth(), true, Qt::RightToLeft},
                              Width{whole, false, Qt::RightToLeft}}) {
        QGuiApplication::setLayoutDirection(width.direction);
        QVERIFY(resizeTo(width.window));
        QCOMPARE(longName->isElided(), width.nameCut);
        reference->setFixedSize(container->size());
        holder.resize(container->size());
        QTest::qWait(100);

        // Compared pixel for pixel; whether a grab comes with an alpha channel
        // depends on what lies beneath the widget, not on how it looks.
        const QImage actual = container->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage expected = reference->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        const QString difference = firstDifference(actual, expected);
        if (!difference.isEmpty()) {
            qWarning("window %d wide, direction %d: first difference %s", width.window, int(width.direction),
                     qPrintable(difference));
            const QString where = QDir::tempPath();
            actual.save(where + QStringLiteral("/cardlook-actual.png"));
            expected.save(where + QStringLiteral("/cardlook-expected.png"));
            QFAIL(qPrintable(QStringLiteral("the cards look different; see %1/cardlook-*.png").arg(where)));
        }
    }
}

void TestCardLook::cardDrawnAsUnderItsSheet_data()
{
    QTest::addColumn<QString>("look");
    QTest::addColumn<bool>("highContrast");
    QTest::addColumn<qreal>("scale");
    for (const bool high : {false, true}) {
        for (const qreal scale : {1.0, 2.0}) {
            for (const char *look : {"new", "status_running", "status_stopped", "status_paused", "status_unknown"}) {
                QTest::addRow("%s%s at %gx", look, high ? ", high contrast" : "", scale)
                    << QString::fromLatin1(look) << high << scale;
            }
        }
    }
}

void TestCardLook::cardDrawnAsUnderItsSheet()
{
    // One card drawn by the cards' style is pixel for pixel the card that
    // the container's sheet gave: every badge look, in both looks and at two
    // scales, with a button in each state at once (Start disabled, Shutdown
    // under the mouse, Restart pressed, Restore shown or hidden) and the
    // keyboard focus on Connect, or on the card itself for a new one. Half
    // of the rows have a name too long for the card, cut with "…".
    QFETCH(QString, look);
    QFETCH(bool, highContrast);
    QFETCH(qreal, scale);
    Look::setHighContrast(highContrast);
    const auto restoreLook = qScopeGuard([] { Look::setHighContrast(false); });

    const bool longName = look == QLatin1String("status_stopped") || look == QLatin1String("status_paused");
    const QString name = longName ? QStringLiteral("A machine whose name is far too long for its card to show whole")
                                  : QStringLiteral("Office Desktop");
    const bool restoreShown = look == QLatin1String("status_running") || look == QLatin1String("status_paused");
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    const OneCard bySheet = makeOneCard(&window, true, name, look, restoreShown);
    const OneCard byStyle = makeOneCard(&window, false, name, look, restoreShown);
    auto *elsewhere = new QPushButton(QStringLiteral("elsewhere"), &window);
    for (QWidget *widget : {bySheet.container, byStyle.container, static_cast<QWidget *>(elsewhere)}) {
        widget->setFixedWidth(640);
        layout->addWidget(widget);
    }
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QVERIFY(byStyle.container->style() == byStyle.card->style());
    for (const QWidget *widget :
         {byStyle.container, static_cast<QWidget *>(byStyle.card), static_cast<QWidget *>(byStyle.name),
          static_cast<QWidget *>(byStyle.badge), static_cast<QWidget *>(byStyle.buttons.first())})
        QVERIFY2(!widget->testAttribute(Qt::WA_StyleSheet), "a card's widget is in the style-sheet engine");
    QVERIFY(byStyle.buttons.at(1)->testAttribute(Qt::WA_Hover));
    QCOMPARE(byStyle.name->isElided(), longName);
    QCOMPARE(bySheet.name->isElided(), longName);

    const auto imageOf = [&](const OneCard &card) -> QImage {
        card.buttons.at(0)->setEnabled(false);
        card.buttons.at(2)->setDown(true);
        QWidget *focus = look == QLatin1String("new") ? static_cast<QWidget *>(card.card) : card.buttons.at(4);
        focus->setFocus();
        QTest::mouseMove(card.buttons.at(1));
        if (!QTest::qWaitFor([&] { return focus->hasFocus() && card.buttons.at(1)->underMouse(); }))
            return QImage();
        return rendered(card.container, scale);
    };
    const QImage expected = imageOf(bySheet);
    QVERIFY(!expected.isNull());
    const QImage actual = imageOf(byStyle);
    QVERIFY(!actual.isNull());
    const QString difference = firstDifference(actual, expected);
    if (!difference.isEmpty()) {
        const QString where = QDir::tempPath() + QStringLiteral("/cardlook-") +
                              QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
        actual.save(where + QStringLiteral("-style.png"));
        expected.save(where + QStringLiteral("-sheet.png"));
        QFAIL(qPrintable(QStringLiteral("the card looks different %1; see %2-*.png").arg(difference, where)));
    }
}

void TestCardLook::sharedSizesAsMeasured_data()
{
    QTest::addColumn<bool>("highContrast");
    QTest::newRow("default look") << false;
    QTest::newRow("high contrast") << true;
}

void TestCardLook::sharedSizesAsMeasured()
{
    // A card's buttons and badge share the sizes measured once per text:
    // each asks for exactly what a plain widget of its kind with the same
    // part measures for itself, the second of a kind (served from what the
    // first measured) as the first, in either look, whatever the state it
    // is first measured in, and again after its text and look change.
    QFETCH(bool, highContrast);
    Look::setHighContrast(highContrast);
    const auto restoreLook = qScopeGuard([] { Look::setHighContrast(false); });
    QWidget container;
    CardStyle::setPart(&container, CardStyle::Part::Container);
    auto *card = new QFrame(&container);
    CardStyle::setPart(card, CardStyle::Part::Card);

    for (const bool enabled : {true, false}) {
        for (const char *text : {"Start", "Shutdown", "Connect", "A much longer button text"}) {
            auto *own = new QPushButton(QLatin1String(text), card);
            CardStyle::setPart(own, CardStyle::Part::Button);
            own->setEnabled(enabled);
            for (int copy = 0; copy < 2; ++copy) {
                auto *shared = new CardButton(QLatin1String(text), card);
                CardStyle::setPart(shared, CardStyle::Part::Button);
                shared->setEnabled(enabled);
                QCOMPARE(shared->sizeHint(), own->sizeHint());
                QCOMPARE(shared->minimumSizeHint(), own->minimumSizeHint());
            }
        }
    }

    const QList<std::pair<const char *, const char *>> changes{
        {"new", "Unknown"},          {"status_running", "Running"}, {"status_stopped", "Stopped"},
        {"status_paused", "Paused"}, {"status_unknown", "Unknown"}, {"new", "A long status text"}};
    for (int copy = 0; copy < 2; ++copy) {
        auto *own = new QLabel(QStringLiteral("Unknown"), card);
        CardStyle::setPart(own, CardStyle::Part::Badge);
        auto *shared = new CardBadge(QStringLiteral("Unknown"), card);
        CardStyle::setPart(shared, CardStyle::Part::Badge);
        for (const auto &[look, text] : changes) {
            for (QLabel *badge : {own, static_cast<QLabel *>(shared)}) {
                CardStyle::setBadgeLook(badge, QLatin1String(look));
                badge->setText(QLatin1String(text));
            }
            QVERIFY(CardStyle::modelOf(shared) == CardStyle::modelOf(own));
            QCOMPARE(shared->sizeHint(), own->sizeHint());
            QCOMPARE(shared->minimumSizeHint(), own->minimumSizeHint());
        }
    }
}

QTEST_MAIN(TestCardLook)
#include "tst_cardlook.moc"
