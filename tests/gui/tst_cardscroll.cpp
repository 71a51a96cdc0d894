#include "app/loginwindow.h"
#include "loginflow.h"
#include "mockfixture.h"
#include "testenv.h"
#include "widgetlookup.h"

#include <QAccessible>
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextDocumentFragment>
#include <QWheelEvent>

#include <algorithm>

// The card page under the mouse wheel: a long list of real cards, one notch
// at a time, standing as one even column however many there are.
class TestCardScroll : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void notchMovesAboutHalfACard_data();
    void notchMovesAboutHalfACard();
    void longListStandsEvenly();
    void longNameIsCutToTheCard_data();
    void longNameIsCutToTheCard();
};

namespace {

// Shows the window at that size and logs in as a user with that many running
// machines (ids from 100), named "Machine 0" on.
void logInWithMachines(MockFixture &fixture, LoginWindow &window, int machines, const QSize &size)
{
    QVERIFY(fixture.isRunning());
    fixture.server().addUser("many", "many-password");
    for (int i = 0; i < machines; ++i)
        fixture.server().addMachine("many", {100 + i, "Machine " + std::to_string(i), "running", false, {}, {}, {}});
    window.resize(size);
    window.show();
    QVERIFY(LoginFlow::logIn(window, fixture.address(), QStringLiteral("many"), QStringLiteral("many-password")));
}

} // namespace

void TestCardScroll::initTestCase()
{
    TestEnv::enableTestLocations();
    TestEnv::resetStore();
}

void TestCardScroll::cleanup()
{
    QApplication::setWheelScrollLines(3);
}

void TestCardScroll::notchMovesAboutHalfACard_data()
{
    // The desktop's lines per notch must not change how far a notch goes.
    QTest::addColumn<int>("wheelLines");
    QTest::newRow("1 line per notch") << 1;
    QTest::newRow("3 lines per notch") << 3;
    QTest::newRow("10 lines per notch") << 10;
}

void TestCardScroll::notchMovesAboutHalfACard()
{
    QFETCH(int, wheelLines);
    QApplication::setWheelScrollLines(wheelLines);

    MockFixture fixture;
    const int machines = 30;
    // Tall enough for a view of several cards, so that a page step does not
    // cap the notch.
    LoginWindow window;
    logInWithMachines(fixture, window, machines, QSize(700, 1400));
    if (QTest::currentTestFailed())
        return;

    auto *container = window.findChild<QWidget *>(QStringLiteral("vmListContainer"));
    auto *scroll = window.findChild<QScrollArea *>(QStringLiteral("vmListScrollArea"));
    QVERIFY(container && scroll);
    QTRY_COMPARE(container->findChildren<QFrame *>(QRegularExpression(QStringLiteral("^vmCard_"))).size(), machines);
    QScrollBar *bar = scroll->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0);

    const QWidget *card = container->findChild<QFrame *>(QStringLiteral("vmCard_100"));
    QVERIFY(card);
    QTRY_VERIFY(card->height() > 0);
    const int cardHeight = card->height();
    QTRY_VERIFY(scroll->viewport()->height() >= 3 * cardHeight);

    const auto notches = [&](int count) {
        const QPoint inside = scroll->viewport()->rect().center();
        QWheelEvent wheel(inside, scroll->viewport()->mapToGlobal(inside), QPoint(), QPoint(0, -120 * count),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(scroll->viewport(), &wheel);
    };

    QCOMPARE(bar->value(), 0);
    notches(1);
    const int moved = bar->value();
    QVERIFY2(moved >= cardHeight * 45 / 100 && moved <= cardHeight * 55 / 100,
             qPrintable(QStringLiteral("one notch moved %1 px, a card is %2 px").arg(moved).arg(cardHeight)));

    // Further notches go on by the same distance until the end of the list.
    notches(2);
    QCOMPARE(bar->value(), qMin(3 * moved, bar->maximum()));
    notches(-3);
    QCOMPARE(bar->value(), 0);
}

void TestCardScroll::longListStandsEvenly()
{
    // Enough cards for several groups of them: the column looks the same
    // across a group's edge as within a group.
    MockFixture fixture;
    const int machines = 130;
    LoginWindow window;
    logInWithMachines(fixture, window, machines, QSize(700, 900));
    if (QTest::currentTestFailed())
        return;
    auto *container = window.findChild<QWidget *>(QStringLiteral("vmListContainer"));
    QVERIFY(container);
    QTRY_COMPARE_WITH_TIMEOUT(cardsInOrder(window).size(), machines, 20000);
    const QList<QFrame *> cards = cardsInOrder(window);
    QTRY_VERIFY(cards.last()->isVisible());
    QTest::qWait(100);

    const auto placeOf = [&](const QWidget *card) { return QRect(card->mapTo(container, QPoint(0, 0)), card->size()); };
    const QRect first = placeOf(cards.first());
    QCOMPARE(first.topLeft(), QPoint(20, 20));
    QCOMPARE(first.width(), container->width() - 40);
    for (int i = 1; i < machines; ++i) {
        QVERIFY2(cards.at(i)->isVisible(), qPrintable(QString::number(i)));
        const QRect above = placeOf(cards.at(i - 1));
        const QRect here = placeOf(cards.at(i));
        QCOMPARE(here.size(), first.size());
        QCOMPARE(here.left(), first.left());
        QVERIFY2(
            here.top() == above.bottom() + 1 + 15,
            qPrintable(
                QStringLiteral("card %1 at %2, the one above ends at %3").arg(i).arg(here.top()).arg(above.bottom())));
    }
    QCOMPARE(container->height(), placeOf(cards.last()).bottom() + 1 + 20);
}

void TestCardScroll::longNameIsCutToTheCard_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("long") << QString(QStringLiteral("Engineering desktop ")).repeated(15).trimmed();
    QTest::newRow("no spaces") << QString(400, QLatin1Char('W'));
    QTest::newRow("markup") << QStringLiteral("<b>bold</b> ") + QString(300, QLatin1Char('x'));
}

void TestCardScroll::longNameIsCutToTheCard()
{
    // A name far longer than the card: the card stays as wide as the list
    // (no sideways scrolling, badge and buttons in full), the name is cut
    // with "…" and kept whole in its tooltip and for a screen reader; a
    // short name beside it shows as it is. A narrower window cuts it again.
    QFETCH(QString, name);
    MockFixture fixture;
    QVERIFY(fixture.isRunning());
    fixture.server().addUser("long", "long-password");
    fixture.server().addMachine("long", {7, name.toStdString(), "running", false, {}, {}, {}});
    fixture.server().addMachine("long", {8, "Short", "running", false, {}, {}, {}});
    LoginWindow window;
    window.resize(1000, 900);
    window.show();
    QVERIFY(LoginFlow::logIn(window, fixture.address(), QStringLiteral("long"), QStringLiteral("long-password")));
    QTRY_COMPARE(cardsInOrder(window).size(), 2);
    auto *scroll = window.findChild<QScrollArea *>(QStringLiteral("vmListScrollArea"));
    auto *container = window.findChild<QWidget *>(QStringLiteral("vmListContainer"));
    QVERIFY(scroll && container);

    for (const int width : {1000, 760, 1400}) {
        window.resize(width, 900);
        // The list lays itself out with the frames that follow a resize; on
        // a loaded machine (or under Wine) that takes more than one.
        const auto laidOut = [&] {
            const QList<QFrame *> cards = cardsInOrder(window);
            const auto *shortCard = window.findChild<QFrame *>(QStringLiteral("vmCard_8"));
            if (!shortCard)
                return false;
            const int need = qMax(0, shortCard->minimumSizeHint().width() + 40 - scroll->viewport()->width());
            return scroll->horizontalScrollBar()->maximum() == need &&
                   (need > 0 || container->width() <= scroll->viewport()->width()) &&
                   std::all_of(cards.cbegin(), cards.cend(),
                               [&](const QFrame *card) { return card->width() == container->width() - 40; });
        };
        const QString at = QStringLiteral("window %1 wide").arg(width);
        const auto widths = [&] {
            QString text = at + QStringLiteral(": viewport %1, container minimum %2")
                                    .arg(scroll->viewport()->width())
                                    .arg(container->minimumSizeHint().width());
            for (QFrame *card : cardsInOrder(window)) {
                text += QStringLiteral(", %1 minimum %2").arg(card->objectName()).arg(card->minimumSizeHint().width());
                for (QWidget *part : card->findChildren<QWidget *>())
                    text += QStringLiteral(" %1 %2/%3")
                                .arg(part->objectName())
                                .arg(part->minimumSizeHint().width())
                                .arg(part->width());
            }
            return text;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(laidOut(), qPrintable(widths()), 5000);
        // The long name asks for no more room than the short one: the list
        // scrolls sideways only as far as a card's buttons need (with some
        // fonts they need more than the panel's 800 pixels leave them).
        auto *longCard = window.findChild<QFrame *>(QStringLiteral("vmCard_7"));
        auto *shortCard = window.findChild<QFrame *>(QStringLiteral("vmCard_8"));
        QVERIFY(longCard && shortCard);
        QVERIFY2(longCard->minimumSizeHint().width() <= shortCard->minimumSizeHint().width(), qPrintable(widths()));
        const int buttonsNeed = qMax(0, shortCard->minimumSizeHint().width() + 40 - scroll->viewport()->width());
        QVERIFY2(scroll->horizontalScrollBar()->maximum() == buttonsNeed, qPrintable(widths()));
        if (buttonsNeed == 0)
            QVERIFY2(container->width() <= scroll->viewport()->width(), qPrintable(at));
        const QList<QFrame *> cards = cardsInOrder(window);
        for (QFrame *card : cards) {
            QCOMPARE(card->width(), container->width() - 40);
            // Badge and Connect lie inside the card, whole.
            const QString id = card->objectName().mid(int(qstrlen("vmCard_")));
            const QWidget *badge = window.findChild<QLabel *>(QStringLiteral("vmStatusLabel_") + id);
            const QWidget *connect = window.findChild<QPushButton *>(QStringLiteral("vmConnectButton_") + id);
            for (const QWidget *part : {badge, connect}) {
                QVERIFY(part);
                QVERIFY2(card->contentsRect().contains(QRect(part->mapTo(card, QPoint(0, 0)), part->size())),
                         qPrintable(at + QLatin1Char(' ') + part->objectName()));
                QVERIFY2(part->width() >= part->sizeHint().width(),
                         qPrintable(at + QLatin1Char(' ') + part->objectName()));
            }
        }
        auto *label = window.findChild<QLabel *>(QStringLiteral("vmNameLabel_7"));
        QVERIFY(label);
        QCOMPARE(label->text(), name);
        QVERIFY2(label->width() < label->sizeHint().width(), qPrintable(at));
        QCOMPARE(QTextDocumentFragment::fromHtml(label->toolTip()).toPlainText(), name);
        QCOMPARE(QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name), name);
        // The short name is not cut and has no tooltip.
        auto *shortLabel = window.findChild<QLabel *>(QStringLiteral("vmNameLabel_8"));
        QVERIFY(shortLabel->width() >= shortLabel->sizeHint().width());
        QVERIFY(shortLabel->toolTip().isEmpty());
    }
}

QTEST_MAIN(TestCardScroll)
#include "tst_cardscroll.moc"
