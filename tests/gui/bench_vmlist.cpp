#include "app/loginwindow.h"
#include "loginflow.h"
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
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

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
//   applied it records the wall time, the CPU time and the growth of the
//   resident memory per card, and the longest stall of the event loop;
// - responsive: the same with 20 000 machines, which must never stall the
//   event loop for more than 200 ms and stay within the memory per card;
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
    void startup();

private:
    struct Figures {
        bool settled = false;
        double wallMs = 0;
        double cpuMsPerCard = 0;
        double kbPerCard = 0;
        double longestStallMs = 0;
    };
    // The figures of the first list, or with replace, of the same list again
    // after Refresh (the old cards go as the new ones come).
    Figures loadList(int machines, bool replace = false);

    QTemporaryDir dir;
    QProcess server;
    QString address;
    QList<int> sizes;
};

namespace {

constexpr int responsiveMachines = 20000;
constexpr int replacedMachines = 5000;
constexpr double budgetKbPerCard = 110;
constexpr double stallLimitMs = 200;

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
    int restorePointAnswers = 0;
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
        } else if (path.endsWith(QLatin1String("/hasmilestone")) && ++restorePointAnswers >= machines) {
            // The window's own slot runs after this one; look on the next turn.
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
    const Figures figures = loadList(machines);
    QVERIFY2(figures.settled, "the list never settled");
    qInfo("bench: %d machines: list reply to last answer applied: %.0f ms", machines, figures.wallMs);
    qInfo("bench: %d machines: CPU per card: %.3f ms", machines, figures.cpuMsPerCard);
    qInfo("bench: %d machines: resident memory per card: %.0f KB", machines, figures.kbPerCard);
    qInfo("bench: %d machines: longest event-loop stall: %.0f ms", machines, figures.longestStallMs);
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
    qInfo("bench: %d machines: resident memory per card: %.0f KB (budget %.0f)", responsiveMachines, figures.kbPerCard,
          budgetKbPerCard);
    QVERIFY(figures.longestStallMs <= stallLimitMs);
    QVERIFY(figures.kbPerCard <= budgetKbPerCard);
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
    }
}

QTEST_MAIN(BenchVmList)
#include "bench_vmlist.moc"
