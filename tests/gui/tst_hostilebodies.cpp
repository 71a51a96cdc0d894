// The client against a server that misbehaves in its bodies and its
// timing: every request is bounded in time and size (compressed or not, a
// body without end, a stall, a hung query behind a user's request), and a
// list of any size stays within its budget of cards and memory.

#include "app/loginwindow.h"
#include "hostileserver.h"
#include "logcapture.h"
#include "loginflow.h"
#include "memoryuse.h"
#include "mockfixture.h"
#include "modalcatcher.h"
#include "net/transport.h"
#include "session/api.h"
#include "testenv.h"
#include "vms/vmlistbuilder.h"
#include "widgetlookup.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <optional>

using vdimock::Script;

class TestHostileBodies : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void compressedReplies();
    void bodyPastItsLimit_data();
    void bodyPastItsLimit();
    void endlessBody_data();
    void endlessBody();
    void healthCheckDeadline_data();
    void healthCheckDeadline();
    void stalledRequestsAreGivenUp();
    void userRequestsGoAheadOfHungQueries_data();
    void userRequestsGoAheadOfHungQueries();
    void cutOffDropsTheConnectionFirst_data();
    void cutOffDropsTheConnectionFirst();
    void listSizes_data();
    void listSizes();
    void hugeListStaysWithinItsBudget();
};

namespace {

// The limits of one kind, shortened for one test and put back after it.
class ShortLimits
{
public:
    ShortLimits(RequestKind kind, RequestLimits limits) : kind(kind) { overrideRequestLimits(kind, limits); }
    ~ShortLimits() { overrideRequestLimits(kind, RequestLimits()); }

private:
    RequestKind kind;
};

// The card limit of the list, lowered for one test and put back after it.
class ShortCardLimit
{
public:
    explicit ShortCardLimit(int limit) { VmListBuilder::overrideCardLimit(limit); }
    ~ShortCardLimit() { VmListBuilder::overrideCardLimit(0); }
};

} // namespace

void TestHostileBodies::initTestCase()
{
    TestEnv::enableTestLocations();
}

void TestHostileBodies::init()
{
    TestEnv::resetStore();
}

// A server that compresses its replies: the client reads them as it reads
// plain ones.
void TestHostileBodies::compressedReplies()
{
    MockFixture mock;
    if (!mock.server().compressReplies(true))
        QSKIP("the mock server is built without compression");
    LoginWindow window;
    window.show();
    QVERIFY(LoginFlow::logIn(window, mock.address()));
    QTRY_COMPARE(cardIds(window), QStringList({"101", "102", "103", "104"}));
    QTRY_COMPARE(child<QLabel>(window, QStringLiteral("vmStatusLabel_103"))->text(), QStringLiteral("Paused"));
    QTRY_VERIFY(!child<QPushButton>(window, QStringLiteral("vmRestoreButton_101"))->isHidden());
    QVERIFY(child<QPushButton>(window, QStringLiteral("vmRestoreButton_102"))->isHidden());
    const vdimock::Request list = mock.requests(QStringLiteral("GET"), QStringLiteral("/api/v1/users/")).first();
    QVERIFY(!MockFixture::header(list, QStringLiteral("accept-encoding")).isEmpty());
}

void TestHostileBodies::bodyPastItsLimit_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("compressed");

    // Each body would do its work but for its size.
    // Each body would do its work but for its size. Compressed, a body
    // comes in far fewer bytes than its limit: the limit holds for the body
    // as read.
    const QByteArray login = R"({"code":0,"data":{"token":"t","username":"demo"}})" + QByteArray(64 * 1024, ' ');
    const QByteArray status = R"({"code":0,"data":{"status":"running"}})" + QByteArray(64 * 1024, ' ');
    QTest::newRow("health answer") << "/api/v1/auth/health"
                                   << "ok" + QByteArray(4 * 1024, ' ') << false;
    QTest::newRow("login envelope") << "/api/v1/auth/login" << login << false;
    QTest::newRow("login envelope, compressed") << "/api/v1/auth/login" << login << true;
    QTest::newRow("status") << "/api/v1/vm/102/currentstatus" << status << false;
    QTest::newRow("status, compressed") << "/api/v1/vm/102/currentstatus" << status << true;
    QTest::newRow("RDP file") << "/api/v1/vm/101/rdp" << QByteArray(1024 * 1024 + 1, 'r') << false;
    QTest::newRow("RDP file, compressed") << "/api/v1/vm/101/rdp" << QByteArray(1024 * 1024 + 1, 'r') << true;
}

void TestHostileBodies::bodyPastItsLimit()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(bool, compressed);
    MockFixture mock;
    if (!mock.server().compressReplies(compressed))
        QSKIP("the mock server is built without compression");
    const QString method = path.endsWith(QLatin1String("login")) ? QStringLiteral("POST") : QStringLiteral("GET");
    Script script{200, body.toStdString()};
    script.contentType = "text/plain";
    mock.script(method, path, script);

    LogCapture log;
    LoginWindow window;
    window.show();
    ModalCatcher catcher;
    startLogin(window, mock);

    if (path.contains(QLatin1String("/auth/health"))) {
        QTRY_VERIFY(button(window, "loginButton")->isEnabled());
        QCOMPARE(errorText(window), QStringLiteral("Network error, please check server address"));
        QCOMPARE(mock.count(QStringLiteral("POST"), QStringLiteral("/api/v1/auth/login")), 0);
        return;
    }
    if (path.contains(QLatin1String("/auth/login"))) {
        QTRY_VERIFY(button(window, "loginButton")->isEnabled());
        QCOMPARE(errorText(window), invalidLogin);
        QCOMPARE(LoginFlow::currentPage(window), 0);
        return;
    }
    QTRY_COMPARE(LoginFlow::currentPage(window), 1);
    QTRY_COMPARE(cardIds(window).size(), 4);
    if (path.contains(QLatin1String("currentstatus"))) {
        QTRY_COMPARE(mock.count(QStringLiteral("GET"), QStringLiteral("/api/v1/vm/101/hasmilestone")) +
                         mock.count(QStringLiteral("GET"), QStringLiteral("/api/v1/vm/103/hasmilestone")) +
                         mock.count(QStringLiteral("GET"), QStringLiteral("/api/v1/vm/104/hasmilestone")),
                     3);
        QTest::qWait(300);
        QCOMPARE(child<QLabel>(window, QStringLiteral("vmStatusLabel_102"))->text(), QStringLiteral("Unknown"));
        QCOMPARE(mock.count(QStringLiteral("GET"), QStringLiteral("/api/v1/vm/102/hasmilestone")), 0);
        return;
    }
    click(window, QStringLiteral("vmConnectButton_101"));
    QVERIFY(catcher.waitForBoxes(1));
    QCOMPARE(catcher.boxes().first().text, QStringLiteral("Connection failed"));
    QCOMPARE(mock.count(QStringLiteral("GET"), QStringLiteral("/api/v1/vm/101/login")), 0);
    QVERIFY(noClientStarted(window));
}

void TestHostileBodies::endlessBody_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("dripMs");

    QTest::newRow("health answer") << "/api/v1/auth/health" << 0;
    QTest::newRow("machine list") << "/api/v1/users/demo/vms" << 0;
    QTest::newRow("RDP file") << "/api/v1/vm/101/rdp" << 0;
    QTest::newRow("status, dripping") << "/api/v1/vm/102/currentstatus" << 20;
}

void TestHostileBodies::endlessBody()
{
    // A body without end is cut off at its limit (or its deadline, shortened
    // here for the dripping one), and memory does not grow with it.
    QFETCH(QString, path);
    QFETCH(int, dripMs);
    const ShortLimits statusLimits(RequestKind::VmStatus, {1500, 0});
    const ShortLimits listLimits(RequestKind::VmList, {0, 1024 * 1024});
    MockFixture mock;
    Script script{200, "{\"code\":0,\"data\":"};
    script.endlessBody = true;
    script.dripIntervalMs = dripMs;
    script.contentType = "application/octet-stream";
    mock.script(QStringLiteral("GET"), path, script);

    LoginWindow window;
    window.show();
    ModalCatcher catcher;
    const qint64 before = MemoryUse::currentKiB();
    startLogin(window, mock);
    if (path.contains(QLatin1String("health"))) {
        QTRY_VERIFY(button(window, "loginButton")->isEnabled());
        QCOMPARE(errorText(window), QStringLiteral("Network error, please check server address"));
    } else {
        QTRY_COMPARE(LoginFlow::currentPage(window), 1);
    }
    if (path.endsWith(QLatin1String("/vms"))) {
        QLabel *status = child<QLabel>(window, QStringLiteral("vmListStatusLabel"));
        QTRY_COMPARE(status->text(), QStringLiteral("The machine list is too large to show"));
    }
    if (path.endsWith(QLatin1String("/rdp"))) {
        QTRY_COMPARE(cardIds(window).size(), 4);
        click(window, QStringLiteral("vmConnectButton_101"));
        QVERIFY(catcher.waitForBoxes(1));
        QCOMPARE(catcher.boxes().first().text, QStringLiteral("Connection failed"));
        QCOMPARE(mock.count(QStringLiteral("GET"), QStringLiteral("/api/v1/vm/101/login")), 0);
    }
    if (path.endsWith(QLatin1String("currentstatus"))) {
        QTRY_COMPARE(cardIds(window).size(), 4);
        QTest::qWait(2000);
        QCOMPARE(child<QLabel>(window, QStringLiteral("vmStatusLabel_102"))->text(), QStringLiteral("Unknown"));
    }
    if (before > 0)
        QVERIFY2(MemoryUse::currentKiB() - before < 64 * 1024, QByteArray::number(MemoryUse::currentKiB() - before));
}

void TestHostileBodies::healthCheckDeadline_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("never answers") << 0;
    QTest::newRow("drips its answer") << 1;
    QTest::newRow("headers without end") << 2;
    QTest::newRow("drips its headers") << 3;
}

void TestHostileBodies::healthCheckDeadline()
{
    // However the server stalls, "Logging in..." lasts no longer than the
    // health check's 5 s, and memory does not grow meanwhile.
    QFETCH(int, kind);
    MockFixture mock;
    Script script{200, "o"};
    script.times = 1;
    script.neverAnswer = kind == 0;
    script.endlessBody = kind == 1;
    script.dripIntervalMs = kind == 1 || kind == 3 ? 400 : 0;
    script.endlessHeaders = kind >= 2;
    mock.script(QStringLiteral("GET"), QStringLiteral("/api/v1/auth/health"), script);
    LoginWindow window;
    ModalCatcher catcher;
    LoginFlow::fillForm(window, mock.address(), QStringLiteral("demo"), QStringLiteral("demo-password"));
    const qint64 before = MemoryUse::currentKiB();
    QElapsedTimer clock;
    clock.start();
    LoginFlow::clickLogin(window);
    QCOMPARE(button(window, "loginButton")->text(), QStringLiteral("Logging in..."));
    QTRY_VERIFY_WITH_TIMEOUT(button(window, "loginButton")->isEnabled(), 8000);
    QVERIFY2(clock.elapsed() <= 5600, QByteArray::number(clock.elapsed()));
    QCOMPARE(errorText(window), QStringLiteral("Network error, please check server address"));
    if (before > 0)
        QVERIFY2(MemoryUse::currentKiB() - before < 64 * 1024, QByteArray::number(MemoryUse::currentKiB() - before));

    // The server answers again: the next login gets through.
    QVERIFY(LoginFlow::logIn(window, mock.address()));
}

void TestHostileBodies::stalledRequestsAreGivenUp()
{
    // More stalled list requests than connections to one host, each given
    // up at a short deadline: the next Refresh and heartbeat still arrive.
    const QString list = QStringLiteral("/api/v1/users/demo/vms");
    MockFixture mock;
    LogCapture log;
    LoginWindow window;
    window.show();
    // How long this machine takes, now, for a list and its cards' queries
    // on connections it has still to make: the same work as the Refresh
    // and heartbeat at the end, after the stalled connections are gone.
    QElapsedTimer fresh;
    fresh.start();
    QVERIFY(LoginFlow::logIn(window, mock.address()));
    QTRY_COMPARE(cardIds(window).size(), 4);
    const qint64 freshMs = fresh.elapsed();
    QLabel *status = child<QLabel>(window, QStringLiteral("vmListStatusLabel"));

    // First every connection to the server is made, by lists that fail
    // slowly (and leave the cards alone), so the short deadline below does
    // not hold the TLS handshakes of new connections: under Wine each one
    // costs the client some 0.2 s of processor time, and six of them take
    // longer together than the deadline.
    Script slowFailure{200, R"({"code":1})"};
    slowFailure.delayMs = 400;
    slowFailure.times = 7;
    mock.script(QStringLiteral("GET"), list, slowFailure);
    for (int i = 0; i < 7; ++i)
        click(window, QStringLiteral("refreshButton"));
    QTRY_COMPARE_WITH_TIMEOUT(mock.count(QStringLiteral("GET"), list), 1 + 7, 10000);
    QTRY_COMPARE(status->text(), QStringLiteral("Server error"));
    const int before = mock.count(QStringLiteral("GET"), list);

    const int deadlineMs = 1000;
    std::optional<ShortLimits> limits{std::in_place, RequestKind::VmList, RequestLimits{deadlineMs, 0}};
    Script silent;
    silent.neverAnswer = true;
    mock.script(QStringLiteral("GET"), list, silent);
    for (int i = 0; i < 7; ++i)
        click(window, QStringLiteral("refreshButton"));
    QTRY_COMPARE_WITH_TIMEOUT(status->text(), QStringLiteral("Network error, please check server address"), 4000);
    QVERIFY2(mock.count(QStringLiteral("GET"), list) - before >= 6,
             QByteArray::number(mock.count(QStringLiteral("GET"), list) - before));
    QTest::qWait(deadlineMs + 200); // every one of them is given up by now
    mock.server().clearScripts();
    // The stalled requests took their connections with them, so the
    // Refresh makes new ones: under the short deadline, on a loaded machine
    // under Wine, it was given up while their handshakes ran (and a list
    // given up leaves the cards as they were, so the cards alone prove
    // nothing).
    limits.reset();

    // Held behind a stalled request, the Refresh and the heartbeat would
    // wait at least for its deadline on top of the work itself. One
    // heartbeat, on the timer's own path: one every 50 ms made a new
    // connection each while the first ones shook hands.
    const int boundMs = int(freshMs) + deadlineMs;
    auto *heartbeat = window.findChild<QTimer *>(QStringLiteral("heartbeatTimer"));
    QVERIFY(heartbeat);
    // A list that came back sends its cards' status queries.
    const QString firstStatus = QStringLiteral("/api/v1/vm/101/currentstatus");
    const int listsBefore = mock.count(QStringLiteral("GET"), list);
    const int queriesBefore = mock.count(QStringLiteral("GET"), firstStatus);
    log.clear();
    QElapsedTimer clock;
    clock.start();
    click(window, QStringLiteral("refreshButton"));
    heartbeat->setSingleShot(true);
    heartbeat->start(0);
    QTRY_VERIFY_WITH_TIMEOUT(mock.count(QStringLiteral("GET"), firstStatus) > queriesBefore, boundMs);
    QCOMPARE(mock.count(QStringLiteral("GET"), list), listsBefore + 1);
    QCOMPARE(cardIds(window).size(), 4);
    QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("Heartbeat successful")), boundMs);
    QVERIFY2(clock.elapsed() < boundMs,
             QByteArray::number(clock.elapsed()) + " ms, the first list " + QByteArray::number(freshMs) + " ms");
}

void TestHostileBodies::userRequestsGoAheadOfHungQueries_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("path");
    QTest::newRow("Connect") << "vmConnectButton_7003"
                             << "GET"
                             << "/api/v1/vm/7003/rdp";
    QTest::newRow("Refresh") << "refreshButton"
                             << "GET"
                             << "/api/v1/users/many/vms";
}

void TestHostileBodies::userRequestsGoAheadOfHungQueries()
{
    // Thirty cards whose status queries never answer: what the user asks
    // for reaches the server at once, not after the queries' deadline.
    QFETCH(QString, button);
    QFETCH(QString, method);
    QFETCH(QString, path);
    MockFixture mock;
    Script silent;
    silent.neverAnswer = true;
    mock.server().addUser("many", "many-password");
    for (int i = 0; i < 30; ++i) {
        vdimock::Machine machine;
        machine.id = 7000 + i;
        machine.name = "Machine " + std::to_string(i);
        mock.server().addMachine("many", machine);
        mock.script(QStringLiteral("GET"), QStringLiteral("/api/v1/vm/%1/currentstatus").arg(machine.id), silent);
    }
    LoginWindow window;
    ModalCatcher catcher;
    window.show();
    QVERIFY(LoginFlow::logIn(window, mock.address(), QStringLiteral("many"), QStringLiteral("many-password")));
    QTRY_VERIFY(mock.count(QStringLiteral("GET"), QStringLiteral("/api/v1/vm/*")) >= backgroundConnections);
    const int before = mock.count(method, path);
    QElapsedTimer clock;
    clock.start();
    click(window, button);
    QVERIFY(mock.waitForRequests(method, path, before + 1, 5000));
    // Well within the status queries' 30 s (and the stall time).
    QVERIFY2(clock.elapsed() < 3000, QByteArray::number(clock.elapsed()));
}

void TestHostileBodies::cutOffDropsTheConnectionFirst_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("path");
    QTest::newRow("login") << "POST"
                           << "/api/v1/auth/login";
    QTest::newRow("RDP file") << "GET"
                              << "/api/v1/vm/101/rdp";
    QTest::newRow("machine login") << "GET"
                                   << "/api/v1/vm/101/login";
    QTest::newRow("password change") << "PUT"
                                     << "/api/v1/users/password";
}

void TestHostileBodies::cutOffDropsTheConnectionFirst()
{
    // A reply cut off at its size limit has its connection dropped before
    // the slot's message box shows: while the box is open the server has
    // stopped sending.
    QFETCH(QString, method);
    QFETCH(QString, path);
    MockFixture mock;
    Script endless{200, "{"};
    endless.endlessBody = true;
    mock.script(method, path, endless);

    LoginWindow window;
    window.show();
    bool boxSeen = false;
    bool sendingDuringBox = true;
    QTimer watch;
    connect(&watch, &QTimer::timeout, &window, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        auto *box = qobject_cast<QMessageBox *>(modal);
        if (auto *dialog = qobject_cast<QDialog *>(modal); dialog && !box) {
            for (const char *name : {"newPasswordEdit", "confirmPasswordEdit"}) {
                if (auto *edit = dialog->findChild<QLineEdit *>(QLatin1String(name)))
                    edit->setText(QStringLiteral("Nw4pass"));
            }
            dialog->accept();
            return;
        }
        if (!box || boxSeen)
            return;
        boxSeen = true;
        QElapsedTimer waited;
        waited.start();
        while (mock.server().rawAnswersUnderWay() > 0 && waited.elapsed() < 3000)
            QTest::qWait(20);
        sendingDuringBox = mock.server().rawAnswersUnderWay() > 0;
        box->accept();
    });
    watch.start(20);
    if (path.endsWith(QLatin1String("auth/login"))) {
        startLogin(window, mock);
    } else {
        QVERIFY(LoginFlow::logIn(window, mock.address()));
        QTRY_COMPARE(cardIds(window).size(), 4);
        click(window, path.endsWith(QLatin1String("password")) ? QStringLiteral("changePasswordButton")
                                                               : QStringLiteral("vmConnectButton_101"));
    }
    QTRY_VERIFY_WITH_TIMEOUT(boxSeen, 10000);
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QVERIFY(!sendingDuringBox);
    QVERIFY(noClientStarted(window));
}

void TestHostileBodies::listSizes_data()
{
    QTest::addColumn<int>("machines");
    QTest::addColumn<int>("bodyLimitKiB"); // 0: the kind's own
    QTest::addColumn<int>("cards");
    QTest::addColumn<QString>("status");   // empty: the status line is hidden
    QTest::addColumn<int>("thenMachines"); // > 0: a Refresh then brings this many

    // The card limit is 50 here.
    QTest::newRow("within the card limit") << 40 << 0 << 40 << QString() << 0;
    QTest::newRow("past the card limit") << 80 << 0 << 50 << "30 more machines are not shown" << 0;
    QTest::newRow("a list that fits takes the notice away") << 80 << 0 << 50 << "30 more machines are not shown" << 10;
    QTest::newRow("past the size limit") << 400 << 8 << 0 << "The machine list is too large to show" << 0;
}

void TestHostileBodies::listSizes()
{
    QFETCH(int, machines);
    QFETCH(int, bodyLimitKiB);
    QFETCH(int, cards);
    QFETCH(QString, status);
    QFETCH(int, thenMachines);
    const ShortCardLimit cardLimit(50);
    const ShortLimits listLimits(RequestKind::VmList, {0, bodyLimitKiB * 1024});
    MockFixture mock;
    const QString path = QStringLiteral("/api/v1/users/demo/vms");
    mock.script(QStringLiteral("GET"), path, Script{200, listOf(machines).toStdString()});
    LoginWindow window;
    window.show();
    QVERIFY(LoginFlow::logIn(window, mock.address()));
    QTRY_COMPARE(listStatus(window), status);
    QTRY_COMPARE(cardIds(window).size(), cards);
    if (cards > 0)
        QCOMPARE(cardIds(window).first(), QStringLiteral("5000"));
    if (thenMachines == 0)
        return;
    mock.script(QStringLiteral("GET"), path, Script{200, listOf(thenMachines).toStdString()});
    click(window, QStringLiteral("refreshButton"));
    QTRY_COMPARE(cardIds(window).size(), thenMachines);
    QCOMPARE(listStatus(window), QString());
}

void TestHostileBodies::hugeListStaysWithinItsBudget()
{
    // A list just within its size limit: 100 000 machines with names of 280
    // characters (31 MB). Only the first cards are built (the limit is
    // lowered to 1000 here, so the test stays short), memory grows by their
    // budget and the list's own bytes, and the window answers throughout.
    const ShortCardLimit cardLimit(1000);
    const int machines = 100000;
    const QByteArray list = listOf(machines, 280);
    QVERIFY(list.size() < 32 * 1024 * 1024);
    MockFixture mock;
    mock.script(QStringLiteral("GET"), QStringLiteral("/api/v1/users/demo/vms"), Script{200, list.toStdString()});

    LoginWindow window;
    window.show();
    QElapsedTimer sinceTick;
    qint64 longestStallMs = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&] { longestStallMs = qMax(longestStallMs, sinceTick.restart()); });
    const qint64 before = MemoryUse::currentKiB();
    QVERIFY(LoginFlow::logIn(window, mock.address()));
    sinceTick.start();
    ticker.start(10);
    QTRY_COMPARE_WITH_TIMEOUT(listStatus(window), QStringLiteral("99000 more machines are not shown"), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(cardIds(window).size(), 1000, 30000);
    QVERIFY(!VmListBuilder::of(child<QWidget>(window, QStringLiteral("vmListContainer")))->isBuilding());
    QTest::qWait(500);
    const qint64 grownKiB = MemoryUse::currentKiB() - before;
    qInfo("huge list: %s memory grew by %lld KiB, longest event-loop stall %lld ms", MemoryUse::measure(), grownKiB,
          longestStallMs);
    // 110 KB a card, and the list a few times over while it is read.
    if (before > 0)
        QVERIFY2(grownKiB < 1000 * 110 + 6 * 32 * 1024, QByteArray::number(grownKiB));
    QVERIFY2(longestStallMs < 2000, QByteArray::number(longestStallMs));
    // However long a loaded machine (or Wine) takes to send them: what counts
    // is how many go out.
    QTRY_COMPARE_WITH_TIMEOUT(mock.count(QStringLiteral("GET"), QStringLiteral("/api/v1/vm/*")), 1000, 30000);
}

QTEST_MAIN(TestHostileBodies)
#include "tst_hostilebodies.moc"
