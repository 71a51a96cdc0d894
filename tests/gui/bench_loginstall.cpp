#include "app/loginwindow.h"
#include "loginflow.h"
#include "mockfixture.h"
#include "net/transport.h"
#include "testenv.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#endif

#include <algorithm>
#include <string>

// How long the window stands still while a login opens its connections:
// the longest gap between ticks of a 1 ms timer on the window's thread, from
// Login until the status queries of 30 cards are answered, three logins in a
// row (each against a new server, so each opens new TLS connections). It
// runs on Linux and in the Windows build (under Wine, where a TLS handshake
// costs about 0.2 s of CPU). The bound is generous: it catches handshakes
// back on the window's thread, not noise.
//
// handshakesAtLogin: the TLS handshakes (full and resumed, as the server
// counts them) and the CPU time of the process (the client's and the
// in-process server's) at login (Login to the list page) and for the first
// list (to the last status query of 30 cards), with the TLS session shared by
// an origin's connections and without, alternating, three logins each.
class BenchLoginStall : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void longestStallAtLogin();
    void handshakesAtLogin();
};

namespace {

constexpr int machines = 30;

double cpuMs()
{
#ifdef _WIN32
    FILETIME created{}, exited{}, kernel{}, user{};
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    const auto ms = [](const FILETIME &t) { return double((quint64(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e4; };
    return ms(kernel) + ms(user);
#else
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval &t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
#endif
}

void addMachines(MockFixture &fixture)
{
    fixture.server().addUser("many", "many-password");
    for (int i = 0; i < machines; ++i)
        fixture.server().addMachine("many", {100 + i, "Machine " + std::to_string(i), "running", false, {}, {}, {}});
}

long statusQueries(const MockFixture &fixture)
{
    const QList<vdimock::Request> sent = fixture.requests(QStringLiteral("GET"));
    return std::count_if(sent.begin(), sent.end(), [](const vdimock::Request &request) {
        const std::string suffix = "/currentstatus";
        return request.path.size() >= suffix.size() &&
               request.path.compare(request.path.size() - suffix.size(), suffix.size(), suffix) == 0;
    });
}

} // namespace

void BenchLoginStall::initTestCase()
{
    TestEnv::enableTestLocations();
}

void BenchLoginStall::longestStallAtLogin()
{
    qint64 worstOfAll = 0;
    for (int round = 0; round < 3; ++round) {
        TestEnv::resetStore();
        MockFixture fixture;
        QVERIFY(fixture.isRunning());
        addMachines(fixture);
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
        QTRY_VERIFY_WITH_TIMEOUT(statusQueries(fixture) >= machines, 20000);
        QTest::qWait(500);
        tick.stop();
        qInfo("login %d: list page after %lld ms, longest stall %lld ms", round, listAt, worst);
        worstOfAll = std::max(worstOfAll, worst);
    }
    QVERIFY2(worstOfAll < 400, QByteArray::number(worstOfAll));
}

void BenchLoginStall::handshakesAtLogin()
{
    struct Figures {
        int full = 0;
        int resumed = 0;
        double cpuMs = 0;
    };
    // [shared][phase: 0 login, 1 first list], summed over the rounds.
    Figures figures[2][2];
    constexpr int rounds = 3;
    for (int round = 0; round < 2 * rounds; ++round) {
        const bool shared = round % 2 == 1;
        TestEnv::resetStore();
        MockFixture fixture;
        QVERIFY(fixture.isRunning());
        addMachines(fixture);
        LoginWindow window;
        window.resize(900, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *manager = window.findChild<BoundedNetworkAccessManager *>(QStringLiteral("networkManager"));
        QVERIFY(manager);
        manager->setTlsSessionsShared(shared);

        const double atStart = cpuMs();
        QVERIFY(LoginFlow::logIn(window, fixture.address(), QStringLiteral("many"), QStringLiteral("many-password")));
        const double atList = cpuMs();
        const vdimock::MockServer::TlsHandshakes atLogin = fixture.server().tlsHandshakes();
        QTRY_VERIFY_WITH_TIMEOUT(statusQueries(fixture) >= machines, 20000);
        const vdimock::MockServer::TlsHandshakes atEnd = fixture.server().tlsHandshakes();
        const double atLast = cpuMs();
        Figures &login = figures[shared][0];
        login.full += atLogin.full;
        login.resumed += atLogin.resumed;
        login.cpuMs += atList - atStart;
        Figures &list = figures[shared][1];
        list.full += atEnd.full - atLogin.full;
        list.resumed += atEnd.resumed - atLogin.resumed;
        list.cpuMs += atLast - atList;
    }
    for (const bool shared : {false, true}) {
        for (const int phase : {0, 1}) {
            const Figures &f = figures[shared][phase];
            qInfo("bench: TLS sessions %s: %s: %.1f full and %.1f resumed handshakes, %.0f ms of CPU (mean of %d)",
                  shared ? "shared" : "not shared", phase == 0 ? "login" : "first list", double(f.full) / rounds,
                  double(f.resumed) / rounds, f.cpuMs / rounds, rounds);
        }
    }
    QCOMPARE(figures[false][0].resumed + figures[false][1].resumed, 0);
#ifndef _WIN32
    // OpenSSL resumes them; what the Windows backend does is reported above.
    QVERIFY(figures[true][1].resumed > 0);
#endif
}

QTEST_MAIN(BenchLoginStall)
#include "bench_loginstall.moc"
