#include "app/loginwindow.h"
#include "loginflow.h"
#include "mockfixture.h"
#include "testenv.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <string>

// How long the window stands still while a login opens its connections:
// the longest gap between ticks of a 1 ms timer on the window's thread, from
// Login until the status queries of 30 cards are answered, three logins in a
// row (each against a new server, so each opens new TLS connections). It
// runs on Linux and in the Windows build (under Wine, where a TLS handshake
// costs about 0.2 s of CPU). The bound is generous: it catches handshakes
// back on the window's thread, not noise.
class BenchLoginStall : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void longestStallAtLogin();
};

void BenchLoginStall::initTestCase()
{
    TestEnv::enableTestLocations();
}

void BenchLoginStall::longestStallAtLogin()
{
    constexpr int machines = 30;
    qint64 worstOfAll = 0;
    for (int round = 0; round < 3; ++round) {
        TestEnv::resetStore();
        MockFixture fixture;
        QVERIFY(fixture.isRunning());
        fixture.server().addUser("many", "many-password");
        for (int i = 0; i < machines; ++i)
            fixture.server().addMachine("many",
                                        {100 + i, "Machine " + std::to_string(i), "running", false, {}, {}, {}});
        LoginWindow window;
        window.resize(900, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QElapsedTimer clock;
        qint64 last = 0;
        qint64 worst = 0;
        QTimer tick;
        tick.setInterval(1);
        connect(&tick, &QTimer::timeout, this, [&] {
            const qint64 now = clock.elapsed();
            worst = std::max(worst, now - last);
            last = now;
        });
        clock.start();
        tick.start();
        QVERIFY(LoginFlow::logIn(window, fixture.address(), QStringLiteral("many"), QStringLiteral("many-password")));
        const qint64 listAt = clock.elapsed();
        const auto statusQueries = [&fixture] {
            const QList<vdimock::Request> sent = fixture.requests(QStringLiteral("GET"));
            return std::count_if(sent.begin(), sent.end(), [](const vdimock::Request &request) {
                const std::string suffix = "/currentstatus";
                return request.path.size() >= suffix.size() &&
                       request.path.compare(request.path.size() - suffix.size(), suffix.size(), suffix) == 0;
            });
        };
        QTRY_VERIFY_WITH_TIMEOUT(statusQueries() >= machines, 20000);
        QTest::qWait(500);
        tick.stop();
        qInfo("login %d: list page after %lld ms, longest stall %lld ms", round, listAt, worst);
        worstOfAll = std::max(worstOfAll, worst);
    }
    QVERIFY2(worstOfAll < 400, QByteArray::number(worstOfAll));
}

QTEST_MAIN(BenchLoginStall)
#include "bench_loginstall.moc"
