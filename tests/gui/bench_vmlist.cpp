#include "loginflow.h"
#include "app/loginwindow.h"
#include "mockfixture.h"
#include "testenv.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLayout>
#include <QLoggingCategory>
#include <QPushButton>
#include <QTest>

// The cost of one list reply through the real reply path: the cards are
// built, every status query is answered and applied, and every restore
// point is answered and shown. Reported per card.
class BenchVmList : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void refresh_data();
    void refresh();
};

void BenchVmList::initTestCase()
{
    TestEnv::enableTestLocations();
    TestEnv::resetStore();
    // The debug lines of 2000 replies would measure the log sink instead of
    // the reply path.
    QLoggingCategory::setFilterRules(QStringLiteral("vdi.client.debug=false"));
}

void BenchVmList::refresh_data()
{
    QTest::addColumn<int>("machines");
    QTest::newRow("10") << 10;
    QTest::newRow("100") << 100;
    QTest::newRow("1000") << 1000;
}

void BenchVmList::refresh()
{
    QFETCH(int, machines);

    MockFixture fixture;
    QVERIFY(fixture.isRunning());
    const std::string user = "bench" + std::to_string(machines);
    fixture.server().addUser(user, "bench-password");
    for (int i = 0; i < machines; ++i)
        fixture.server().addMachine(user, {1000 + i, "Machine " + std::to_string(i), "running", true, {}, {}, {}});

    LoginWindow window;
    window.show();
    QVERIFY(LoginFlow::logIn(window, fixture.address(), QString::fromStdString(user), "bench-password"));

    auto *container = window.findChild<QWidget *>(QStringLiteral("vmListContainer"));
    auto *refreshButton = window.findChild<QPushButton *>(QStringLiteral("refreshButton"));
    // Done when the list is built and the last machine's status and restore
    // point have been applied (the answers of one machine arrive in order,
    // those of different machines in any order, so look at them all).
    const auto settled = [&] {
        if (container->layout()->count() != machines)
            return false;
        const QList<QPushButton *> restores =
            container->findChildren<QPushButton *>(QRegularExpression(QStringLiteral("^vmRestoreButton_")));
        if (restores.size() != machines)
            return false;
        for (QPushButton *restore : restores) {
            if (restore->isHidden())
                return false;
        }
        return true;
    };
    QVERIFY(QTest::qWaitFor(settled, 120000));

    qint64 totalNs = 0;
    int rounds = 0;
    QBENCHMARK
    {
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(refreshButton, Qt::LeftButton);
        // The old cards go at once; wait for the new ones to settle.
        QVERIFY(QTest::qWaitFor([&] { return container->layout()->count() == 0 || !settled(); }, 1000) || settled());
        QVERIFY(QTest::qWaitFor(settled, 120000));
        totalNs += clock.nsecsElapsed();
        ++rounds;
    }
    qInfo("%d machines: %.3f ms per card", machines, double(totalNs) / rounds / machines / 1e6);
}

QTEST_MAIN(BenchVmList)
#include "bench_vmlist.moc"
