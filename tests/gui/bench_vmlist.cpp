#include "app/loginwindow.h"
#include "loginflow.h"
#include "net/transport.h"
#include "session/api.h"
#include "session/queryqueue.h"
#include "session/tlstrust.h"
#include "testenv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <malloc.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <csignal>
#include <unistd.h>

#include <algorithm>

// What a long machine list and the start-up cost, measured from outside the
// code under test:
// - refresh: a fresh window logs in to the mock server (its own process,
//   so the client's CPU and memory are the only ones counted) and receives a
//   list of n machines; from the list reply to the last restore-point answer
//   applied it records the wall time, the CPU time and the memory per card
//   (the growth of the heap in use, and of the resident size, which is less
//   when earlier lists of the process left freed memory behind for this one
//   to reuse), the longest stall of the event loop, and when
//   the cards in view were all live; beside it, the request floor: the same
//   list, status and restore-point requests through the client's own network
//   manager and request helper, every status query sent at once and each
//   restore-point query as its status answer comes, with no window at all
//   (and once more paced by a query queue as the window paces them).
//   The list of 1000 must be live within twice the floor's time, with at
//   most twice its CPU per card, and the cards in view must be live first;
// - responsive: the same with 20 000 machines, which must never stall the
//   event loop for more than 50 ms and stay within the memory per card;
//   then 5000 machines must cost per card about what 1000 do;
// - x11: refresh of 1000 and responsive again, under the xcb platform on a
//   private Xvfb display, in a child run of this program (the memory budget
//   holds there too);
// - startup: the time from starting the program to its first frame on the
//   screen, for the client and for a bare window with the same title, with
//   and without SSL_CERT_FILE naming the system's bundle; and, to show what
//   no client can save, for that window with one line of text, bare and
//   with the client's libraries loaded.
// Every figure is one line of the output, starting with "bench:".
//
// VDI_BENCH_SIZES (e.g. "100,1000") picks the list sizes of refresh;
// VDI_BENCH_BEFORE_CLIENT names another build of the client whose start-up
// is measured in the same run, alternating with this one.
class BenchVmList : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void refresh_data();
    void refresh();
    void responsive();
    void replace();
    void x11();
    void startup();

private:
    struct Figures {
        bool settled = false;
        double wallMs = 0;
        double cpuMsPerCard = 0;
        double kbPerCard = 0;
        double heapKbPerCard = 0;
        double longestStallMs = 0;
        // When every card in view at the end had its last answer, and how
        // many cards that was.
        double firstScreenMs = 0;
        int cardsInView = 0;
    };
    // The figures of the first list, or with replace, of the same list again
    // after Refresh (the old cards go as the new ones come).
    Figures loadList(int machines, bool replace = false);
    // The request floor of a list: its wall time and CPU per card. Paced,
    // its queries go through a query queue as the window's do.
    Figures requestFloor(int machines, bool paced = false);

    QTemporaryDir dir;
    QProcess server;
    QString address;
    QList<int> sizes;
    // The client's figures per list size, for the 5000-to-1000 comparison.
    QMap<int, Figures> measured;
};

namespace {

constexpr int responsiveMachines = 20000;
constexpr int replacedMachines = 5000;
constexpr int ratioMachines = 1000;
constexpr double budgetKbPerCard = 64;
constexpr double stallLimitMs = 50;
// The client against the request floor, and 5000 cards against 1000.
constexpr double floorRatioLimit = 2.0;
constexpr double linearLimit = 1.3;
// The cards in view are live within this share of the whole list's time.
constexpr double firstScreenShare = 0.25;

QString buildRoot()
{
    // The tests live one level below the build root.
    return QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/..")).absolutePath();
}

double cpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval &t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

double residentKb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    if (fields.size() < 2)
        return 0;
    return fields.at(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / 1024.0;
}

// Each goal that a figure misses, so that one run reports every miss.
class Goals
{
public:
    void check(bool met, const char *goal)
    {
        qInfo("bench: goal %s: %s", met ? "met" : "missed", goal);
        if (!met)
            missed.append(QLatin1String(goal));
    }
    QByteArray report() const { return missed.join(QStringLiteral("; ")).toUtf8(); }
    bool allMet() const { return missed.isEmpty(); }

private:
    QStringList missed;
};

// The bytes the C heap holds for the program, freed blocks left out: unlike
// the resident size, it does not depend on what earlier lists of the same
// process freed (and the next list reuses).
double heapKb()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / 1024.0;
}

QString userFor(int machines)
{
    return QStringLiteral("bench%1").arg(machines);
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

// Starts a program and returns the milliseconds to its first frame: the
// first flush of a top-level window that Qt's painting log reports.
double msToFirstFrame(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setReadChannel(QProcess::StandardError);
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    QByteArray seen;
    double ms = -1;
    while (clock.elapsed() < 20000) {
        process.waitForReadyRead(50);
        seen += process.readAllStandardError();
        if (seen.contains("qt.widgets.painting: Flushing QRegion")) {
            ms = double(clock.nsecsElapsed()) / 1e6;
            break;
        }
        if (process.state() == QProcess::NotRunning)
            break;
    }
    process.kill();
    process.waitForFinished(5000);
    return ms;
}

} // namespace

void BenchVmList::initTestCase()
{
    TestEnv::enableTestLocations();
    TestEnv::resetStore();
    // The debug lines of thousands of replies would measure the log sink
    // instead of the reply path.
    QLoggingCategory::setFilterRules(QStringLiteral("vdi.*.debug=false"));

    const QString sizeList = qEnvironmentVariable("VDI_BENCH_SIZES", QStringLiteral("100,1000,5000"));
    for (const QString &size : sizeList.split(QLatin1Char(','), Qt::SkipEmptyParts))
        sizes.append(size.trimmed().toInt());

    // One user per list size, every machine running with a restore point;
    // machine ids are unique across users.
    QJsonArray users;
    QList<int> all = sizes;
    all.append(responsiveMachines);
    if (!all.contains(replacedMachines))
        all.append(replacedMachines);
    int firstId = 100000;
    for (int machines : all) {
        QJsonArray list;
        for (int i = 0; i < machines; ++i) {
            list.append(QJsonObject{{QStringLiteral("id"), firstId++},
                                    {QStringLiteral("name"), QStringLiteral("Machine %1").arg(i)},
                                    {QStringLiteral("status"), QStringLiteral("running")},
                                    {QStringLiteral("hasRestorePoint"), true}});
        }
        users.append(QJsonObject{{QStringLiteral("name"), userFor(machines)},
                                 {QStringLiteral("password"), QStringLiteral("bench-password")},
                                 {QStringLiteral("machines"), list}});
    }
    QFile data(dir.filePath(QStringLiteral("data.json")));
    QVERIFY(data.open(QIODevice::WriteOnly));
    data.write(QJsonDocument(QJsonObject{{QStringLiteral("users"), users}}).toJson(QJsonDocument::Compact));
    data.close();

    const QString caFile = dir.filePath(QStringLiteral("ca.pem"));
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The server ends with the benchmark, however that ends.
    server.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    server.start(buildRoot() + QStringLiteral("/vdi-mock-server"),
                 {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--ca-file"), caFile,
                  QStringLiteral("--data"), data.fileName()});
    QVERIFY(server.waitForStarted(10000));
    QByteArray banner;
    while (!banner.contains('\n') && server.waitForReadyRead(30000))
        banner += server.readAllStandardOutput();
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("listening on (127\\.0\\.0\\.1:\\d+)")).match(QString::fromLatin1(banner));
    QVERIFY2(match.hasMatch(), banner.constData());
    address = match.captured(1);
    QCOMPARE(trustCertificatesFromFile(caFile), 1);
}

void BenchVmList::cleanupTestCase()
{
    server.terminate();
    server.waitForFinished(5000);
}

BenchVmList::Figures BenchVmList::loadList(int machines, bool replace)
{
    Figures figures;
    LoginWindow window;
    window.resize(800, 700);
    window.show();
    auto *manager = window.findChild<QNetworkAccessManager *>(QStringLiteral("networkManager"));
    if (!manager)
        return figures;

    QElapsedTimer clock;
    double cpuAtList = 0;
    double kbAtList = 0;
    double heapAtList = 0;
    int restorePointAnswers = 0;
    // When each machine's restore-point answer came, by machine id.
    QHash<QString, double> answeredMs;
    QEventLoop loop;
    // The list reply starts the clock; the answers of the last restore-point
    // query, once applied, stop it.
    const auto checkSettled = [&] {
        const QList<QPushButton *> restores =
            window.findChildren<QPushButton *>(QRegularExpression(QStringLiteral("^vmRestoreButton_")));
        if (restores.size() != machines)
            return;
        for (QPushButton *restore : restores) {
            if (restore->isHidden())
                return;
        }
        figures.settled = true;
        loop.quit();
    };
    QObject::connect(manager, &QNetworkAccessManager::finished, &window, [&](QNetworkReply *reply) {
        const QString path = reply->url().path();
        if (path.endsWith(QLatin1String("/vms"))) {
            clock.start();
            cpuAtList = cpuMs();
            kbAtList = residentKb();
            heapAtList = heapKb();
        } else if (path.endsWith(QLatin1String("/hasmilestone"))) {
            answeredMs.insert(path.section(QLatin1Char('/'), -2, -2), double(clock.nsecsElapsed()) / 1e6);
            // The window's own slot runs after this one; look on the next turn.
            if (++restorePointAnswers >= machines)
                QTimer::singleShot(0, &window, checkSettled);
        }
    });

    // The longest gap between two turns of a 5 ms timer, beyond its 5 ms.
    QElapsedTimer sinceTick;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, &window, [&] {
        if (clock.isValid())
            figures.longestStallMs =
                std::max(figures.longestStallMs, double(sinceTick.nsecsElapsed()) / 1e6 - ticker.interval());
        sinceTick.start();
    });
    sinceTick.start();
    ticker.start();

    if (!LoginFlow::logIn(window, address, userFor(machines), QStringLiteral("bench-password"), 30000))
        return figures;
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);
    if (!figures.settled)
        loop.exec();
    if (replace && figures.settled) {
        figures = Figures();
        restorePointAnswers = 0;
        answeredMs.clear();
        clock.invalidate();
        QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("refreshButton")), Qt::LeftButton);
        QTimer::singleShot(600000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    ticker.stop();
    if (!figures.settled)
        return figures;
    figures.wallMs = double(clock.nsecsElapsed()) / 1e6;
    figures.cpuMsPerCard = (cpuMs() - cpuAtList) / machines;
    figures.kbPerCard = (residentKb() - kbAtList) / machines;
    figures.heapKbPerCard = (heapKb() - heapAtList) / machines;

    // The cards the user sees at the top of the list, and when the last of
    // them was answered.
    auto *scroll = window.findChild<QScrollArea *>(QStringLiteral("vmListScrollArea"));
    const QList<QFrame *> cards = window.findChildren<QFrame *>(QRegularExpression(QStringLiteral("^vmCard_")));
    for (QFrame *card : cards) {
        if (!scroll || !scroll->viewport()->isAncestorOf(card) || !card->isVisibleTo(scroll->viewport()))
            continue;
        const QRect where(card->mapTo(scroll->viewport(), QPoint(0, 0)), card->size());
        if (!where.intersects(scroll->viewport()->rect()))
            continue;
        ++figures.cardsInView;
        figures.firstScreenMs =
            std::max(figures.firstScreenMs, answeredMs.value(card->objectName().section(QLatin1Char('_'), 1)));
    }
    return figures;
}

BenchVmList::Figures BenchVmList::requestFloor(int machines, bool paced)
{
    // The window's requests without the window: the helper that every
    // request of the client goes through (its deadlines, body bounds and
    // session tag), on a manager of the client's own kind, and the JSON of
    // every reply read as the client reads it.
    Figures figures;
    QObject context;
    BoundedNetworkAccessManager manager;
    const QString base = QStringLiteral("https://") + address + QLatin1Char('/');
    QEventLoop loop;
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);
    const auto get = [&](RequestKind kind, const QString &path, const QString &token) {
        return sendApiRequest(&manager, &context, kind, HttpVerb::Get,
                              makeApiRequest(base + path, ApiHeader::Bearer, token));
    };
    const auto envelope = [](QNetworkReply *reply) {
        reply->deleteLater();
        return QJsonDocument::fromJson(takeReplyBody(reply)).object();
    };

    const QJsonObject login{{QStringLiteral("username"), userFor(machines)},
                            {QStringLiteral("password"), QStringLiteral("bench-password")},
                            {QStringLiteral("client_type"), QStringLiteral("win_client")},
                            {QStringLiteral("login_server"), address}};
    QNetworkReply *loginReply =
        sendApiRequest(&manager, &context, RequestKind::Login, HttpVerb::Post,
                       makeApiRequest(base + QStringLiteral("api/v1/auth/login"), ApiHeader::JsonContentType),
                       QJsonDocument(login).toJson(QJsonDocument::Compact));
    QString token;
    QObject::connect(loginReply, &QNetworkReply::finished, &context, [&] {
        token = envelope(loginReply).value(QLatin1String("data")).toObject().value(QLatin1String("token")).toString();
        loop.quit();
    });
    loop.exec();
    if (token.isEmpty())
        return figures;

    QElapsedTimer clock;
    double cpuAtList = 0;
    int answers = 0;
    QueryQueue queue;
    queue.begin({});
    const auto send = [&](QueryQueue::Order order, QueryQueue::SendQuery query) {
        if (paced)
            queue.add(order, std::move(query));
        else
            query();
    };
    const auto answered = [&](QNetworkReply *reply) {
        if (envelopeSucceeded(envelope(reply)) && ++answers == machines) {
            figures.settled = true;
            loop.quit();
        }
    };
    QNetworkReply *list =
        get(RequestKind::VmList, QStringLiteral("api/v1/users/") + userFor(machines) + QStringLiteral("/vms"), token);
    QObject::connect(list, &QNetworkReply::finished, &context, [&] {
        clock.start();
        cpuAtList = cpuMs();
        const QJsonArray records = envelope(list).value(QLatin1String("data")).toArray();
        for (const QJsonValue &record : records) {
            const QString id = QString::number(record.toObject().value(QLatin1String("vmid")).toInteger());
            send(QueryQueue::Order::Last, [&, id] {
                QNetworkReply *status = get(
                    RequestKind::VmStatus, QStringLiteral("api/v1/vm/") + id + QStringLiteral("/currentstatus"), token);
                QObject::connect(status, &QNetworkReply::finished, &context, [&, status, id] {
                    if (!envelopeSucceeded(envelope(status)))
                        return;
                    send(QueryQueue::Order::Next, [&, id] {
                        QNetworkReply *restore =
                            get(RequestKind::VmSnapshot,
                                QStringLiteral("api/v1/vm/") + id + QStringLiteral("/hasmilestone"), token);
                        QObject::connect(restore, &QNetworkReply::finished, &context,
                                         [&, restore] { answered(restore); });
                        return restore;
                    });
                });
                return status;
            });
        }
    });
    loop.exec();
    if (!figures.settled)
        return figures;
    figures.wallMs = double(clock.nsecsElapsed()) / 1e6;
    figures.cpuMsPerCard = (cpuMs() - cpuAtList) / machines;
    return figures;
}

void BenchVmList::refresh_data()
{
    QTest::addColumn<int>("machines");
    for (int machines : std::as_const(sizes))
        QTest::newRow(qPrintable(QString::number(machines))) << machines;
}

void BenchVmList::refresh()
{
    QFETCH(int, machines);
    // The floor just before the client, so both meet the same machine.
    const Figures floor = requestFloor(machines);
    QVERIFY2(floor.settled, "the request floor never finished");
    const Figures pacedFloor = requestFloor(machines, true);
    QVERIFY2(pacedFloor.settled, "the paced request floor never finished");
    const Figures figures = loadList(machines);
    QVERIFY2(figures.settled, "the list never settled");
    measured.insert(machines, figures);
    const double timeRatio = figures.wallMs / floor.wallMs;
    const double cpuRatio = figures.cpuMsPerCard / floor.cpuMsPerCard;
    qInfo("bench: %d machines: list reply to last answer applied: %.0f ms, request floor %.0f ms: %.2fx", machines,
          figures.wallMs, floor.wallMs, timeRatio);
    qInfo("bench: %d machines: CPU per card: %.3f ms, request floor %.3f ms: %.2fx", machines, figures.cpuMsPerCard,
          floor.cpuMsPerCard, cpuRatio);
    // The window's pacing alone: at most QueryQueue::limit queries under way.
    qInfo("bench: %d machines: request floor with the window's pacing (%d queries under way): %.0f ms, %.3f ms CPU "
          "per card",
          machines, QueryQueue::limit, pacedFloor.wallMs, pacedFloor.cpuMsPerCard);
    qInfo("bench: %d machines: memory per card: %.0f KB of heap in use, %.0f KB of resident growth", machines,
          figures.heapKbPerCard, figures.kbPerCard);
    qInfo("bench: %d machines: longest event-loop stall: %.0f ms", machines, figures.longestStallMs);
    qInfo("bench: %d machines: the %d cards in view live after %.0f ms (%.0f%% of the list's time)", machines,
          figures.cardsInView, figures.firstScreenMs, 100 * figures.firstScreenMs / figures.wallMs);
    QVERIFY(figures.cardsInView > 0);
    Goals goals;
    if (machines == ratioMachines) {
        goals.check(timeRatio <= floorRatioLimit, "1000 machines live within 2x the request floor's time");
        goals.check(cpuRatio <= floorRatioLimit, "1000 machines: CPU per card within 2x the request floor's");
        goals.check(figures.heapKbPerCard <= budgetKbPerCard, "1000 machines: at most 64 KB per card");
        goals.check(figures.firstScreenMs <= firstScreenShare * figures.wallMs,
                    "1000 machines: the cards in view live within the first quarter of the list's time");
    }
    if (machines > ratioMachines && measured.contains(ratioMachines)) {
        const Figures &base = measured.value(ratioMachines);
        const double cpuGrowth = figures.cpuMsPerCard / base.cpuMsPerCard;
        const double timeGrowth = (figures.wallMs / machines) / (base.wallMs / ratioMachines);
        qInfo("bench: %d machines against %d: CPU per card %.2fx, time per card %.2fx", machines, ratioMachines,
              cpuGrowth, timeGrowth);
        goals.check(cpuGrowth <= linearLimit && timeGrowth <= linearLimit,
                    "a longer list costs per card within 1.3x of 1000 machines");
    }
    QVERIFY2(goals.allMet(), goals.report().constData());
}

void BenchVmList::responsive()
{
    if (qEnvironmentVariableIsSet("VDI_BENCH_SKIP_RESPONSIVE"))
        QSKIP("VDI_BENCH_SKIP_RESPONSIVE is set");
    const Figures figures = loadList(responsiveMachines);
    QVERIFY2(figures.settled, "the list never settled");
    qInfo("bench: %d machines: list reply to last answer applied: %.0f ms", responsiveMachines, figures.wallMs);
    qInfo("bench: %d machines: longest event-loop stall: %.0f ms (limit %.0f)", responsiveMachines,
          figures.longestStallMs, stallLimitMs);
    qInfo("bench: %d machines: the %d cards in view live after %.0f ms", responsiveMachines, figures.cardsInView,
          figures.firstScreenMs);
    qInfo("bench: %d machines: memory per card: %.0f KB of heap in use (budget %.0f), %.0f KB of resident growth",
          responsiveMachines, figures.heapKbPerCard, budgetKbPerCard, figures.kbPerCard);
    Goals goals;
    goals.check(figures.longestStallMs <= stallLimitMs, "20 000 machines: no event-loop stall over 50 ms");
    goals.check(figures.heapKbPerCard <= budgetKbPerCard, "20 000 machines: at most 64 KB per card");
    QVERIFY2(goals.allMet(), goals.report().constData());
}

void BenchVmList::replace()
{
    if (qEnvironmentVariableIsSet("VDI_BENCH_SKIP_RESPONSIVE"))
        QSKIP("VDI_BENCH_SKIP_RESPONSIVE is set");
    const int machines = replacedMachines;
    const Figures figures = loadList(machines, true);
    QVERIFY2(figures.settled, "the list never settled");
    qInfo("bench: %d machines replaced by Refresh: list reply to last answer applied: %.0f ms", machines,
          figures.wallMs);
    qInfo("bench: %d machines replaced by Refresh: longest event-loop stall: %.0f ms", machines,
          figures.longestStallMs);
}

void BenchVmList::x11()
{
    // The same lists once more under the xcb platform, in a child run of
    // this program on a private virtual display: what a card costs on X11.
    if (qEnvironmentVariableIsSet("VDI_BENCH_SKIP_X11") || qEnvironmentVariableIsSet("VDI_BENCH_CHILD"))
        QSKIP("VDI_BENCH_SKIP_X11 is set, or this is the child run");
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        QSKIP("no Xvfb (Debian's xvfb)");

    // Xvfb names the display it took on the descriptor it is given: its
    // standard output here.
    QProcess display;
    display.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    display.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                         QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                         QStringLiteral("1280x1024x24")});
    QVERIFY(display.waitForStarted(10000));
    QByteArray number;
    while (!number.contains('\n') && display.waitForReadyRead(10000))
        number += display.readAllStandardOutput();
    QVERIFY2(!number.trimmed().isEmpty(), "Xvfb named no display");

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + QString::fromLatin1(number.trimmed()));
    environment.insert(QStringLiteral("VDI_BENCH_CHILD"), QStringLiteral("1"));
    environment.insert(QStringLiteral("VDI_BENCH_SIZES"), QString::number(ratioMachines));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("refresh"), QStringLiteral("responsive")});
    QVERIFY(child.waitForStarted(10000));
    QByteArray output;
    // Its lines as they come, and those still buffered when it ends.
    for (bool running = true; running;) {
        running = child.state() != QProcess::NotRunning;
        if (running)
            child.waitForReadyRead(1000);
        output += child.readAll();
        qsizetype end = 0;
        while ((end = output.indexOf('\n')) >= 0) {
            const QByteArray line = output.left(end);
            output.remove(0, end + 1);
            const qsizetype at = line.indexOf("bench: ");
            if (at >= 0)
                qInfo("bench: xcb: %s", line.mid(at + 7).constData());
            else if (line.startsWith("FAIL"))
                qWarning("xcb: %s", line.constData());
        }
    }
    display.terminate();
    display.waitForFinished(5000);
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
}

void BenchVmList::startup()
{
    const QString bundle = QStringLiteral("/etc/ssl/certs/ca-certificates.crt");
    if (!QFile::exists(bundle))
        QSKIP("no certificate bundle (Debian's ca-certificates)");

    struct Program {
        QString label;
        QString path;
        QStringList arguments;
        QList<double> ms;
    };
    const QString bare = buildRoot() + QStringLiteral("/bare-window");
    const QStringList label{QStringLiteral("--label")};
    QList<Program> programs{
        {QStringLiteral("bare window"), bare, {}, {}},
        {QStringLiteral("window with a label"), bare, label, {}},
        {QStringLiteral("window with a label and the client's libraries"), bare + QStringLiteral("-linked"), label, {}},
        {QStringLiteral("client"), buildRoot() + QStringLiteral("/vdi-client"), {}, {}}};
    const QString before = qEnvironmentVariable("VDI_BENCH_BEFORE_CLIENT");
    if (!before.isEmpty())
        programs.append({QStringLiteral("client before"), before, {}, {}});

    QTemporaryDir home;
    for (const bool withBundle : {false, true}) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qt.widgets.painting.info=true"));
        // An empty settings store: the login page, no auto-login.
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        if (withBundle)
            environment.insert(QStringLiteral("SSL_CERT_FILE"), bundle);
        else
            environment.remove(QStringLiteral("SSL_CERT_FILE"));

        for (Program &program : programs)
            program.ms.clear();
        // Alternate the programs, so a drift of the machine hits them alike;
        // the first round only warms the caches.
        for (int round = 0; round < 16; ++round) {
            for (Program &program : programs) {
                const double ms = msToFirstFrame(program.path, program.arguments, environment);
                QVERIFY2(ms > 0, qPrintable(program.path + QStringLiteral(" showed no frame")));
                if (round > 0)
                    program.ms.append(ms);
            }
        }
        const char *setting = withBundle ? "with SSL_CERT_FILE" : "without SSL_CERT_FILE";
        const double bareMs = median(programs.at(0).ms);
        qInfo("bench: start-up %s: bare window %.1f ms", setting, bareMs);
        for (int i = 1; i < programs.size(); ++i) {
            const double ms = median(programs.at(i).ms);
            qInfo("bench: start-up %s: %s %.1f ms, %.2fx the bare window", setting, qPrintable(programs.at(i).label),
                  ms, ms / bareMs);
        }
        // The floor no client with a styled page of text gets under.
        qInfo("bench: start-up %s: client %.2fx the window with a label and the client's libraries", setting,
              median(programs.at(3).ms) / median(programs.at(2).ms));
    }
}

QTEST_MAIN(BenchVmList)
#include "bench_vmlist.moc"
