#include "app/loginwindow.h"
#include "loginflow.h"
#include "mockfixture.h"
#include "testenv.h"
#include "widgetlookup.h"

#include <QApplication>
#include <QFrame>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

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

QTEST_MAIN(TestCardScroll)
#include "tst_cardscroll.moc"
