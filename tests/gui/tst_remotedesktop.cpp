#include "app/loginwindow.h"
#include "common/clienttexts.h"
#include "launch/rdpfile.h"
#include "launchharness.h"
#include "logcapture.h"
#include "modalcatcher.h"
#include "rdpclient/rdpcopy.h"
#include "testenv.h"

#include <QDirIterator>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QTcpServer>

#include <atomic>
#include <memory>
#include <thread>

#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

// End to end: the window, the mock server, the remote-desktop launcher in
// bin/, FreeRDP's client and a throwaway RDP server (FreeRDP's shadow server
// sharing an Xvfb with a one-colour desktop). FreeRDP's windows and the
// launcher's message boxes appear on a second Xvfb, which the test reads.
class TestRemoteDesktop : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void opensTheRemoteDesktop_data();
    void opensTheRemoteDesktop();
    void whatTheUserSees_data();
    void whatTheUserSees();
    void endsWithAWindowThatDies();
    void strictAfterTrustOnFirstUse();
    void signsInWithoutNla_data();
    void signsInWithoutNla();

private:
    bool startViewerDisplay();
    void writeLauncherSettings(const QString &language, bool strict);
    // The pixel of the viewer display at (x, y), as "#rrggbb"; empty when it
    // cannot be read.
    QString viewerPixel(int x, int y) const;
    bool showsTheDemoDesktop() const;
    // Whether a mapped window with this title is on the viewer display.
    bool viewerShowsWindow(const QString &title) const;
    QList<qint64> launcherPids() const;
    QStringList privateCopies() const;
    QString processHoldingOnItsCommandLine(const QByteArray &secret) const;
    // The files under the user's folders (settings, data, cache, runtime)
    // that hold the secret.
    QStringList userFilesHolding(const QByteArray &secret) const;
    QString launcherPath() const
    {
        return QCoreApplication::applicationDirPath() + QStringLiteral("/bin/vorel-client");
    }
    LoginWindow &loggedInWindow();
    // Connects, sees the launcher's box in the language, answers it, and
    // finds the message in the launcher's report.
    void connectAndAnswerTheBox(LoginWindow &window, const QString &language, const QString &message);

    LaunchHarness harness;
    QTemporaryDir scratch;
    QProcess rdpServer;
    QProcess viewer;
    QString viewerDisplay;
    QString xdotool;
    QString import;
    int rdpPort = 0;
    QString fingerprint;
    QString password;
    QByteArray originalPath;
    std::unique_ptr<LogCapture> log;
    std::unique_ptr<ModalCatcher> boxes;
    std::unique_ptr<LoginWindow> window;
};

namespace {

// Reads every process's command line, again and again, on a thread of its
// own while the window connects: the password must never be on one, not for
// a moment.
class CommandLineSampler
{
public:
    explicit CommandLineSampler(QByteArray secret) : secret(std::move(secret))
    {
        thread = std::thread([this] { run(); });
    }
    ~CommandLineSampler() { stop(); }
    void stop()
    {
        done = true;
        if (thread.joinable())
            thread.join();
    }
    int sweeps() const { return sweepCount; }
    // The first process found holding the secret, "pid (name)"; empty when none.
    QString holder() const { return found; }

private:
    void run()
    {
        QByteArray buffer(64 * 1024, '\0');
        while (!done) {
            DIR *proc = ::opendir("/proc");
            if (!proc)
                return;
            while (const dirent *entry = ::readdir(proc)) {
                if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
                    continue;
                const QByteArray path = QByteArray("/proc/") + entry->d_name + "/cmdline";
                const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
                if (fd < 0)
                    continue;
                const ssize_t got = ::read(fd, buffer.data(), size_t(buffer.size()));
                ::close(fd);
                if (got > 0 && found.isEmpty() && QByteArrayView(buffer.constData(), got).contains(secret)) {
                    QFile comm(QStringLiteral("/proc/%1/comm").arg(QString::fromLatin1(entry->d_name)));
                    comm.open(QIODevice::ReadOnly);
                    found = QStringLiteral("%1 (%2)").arg(QString::fromLatin1(entry->d_name),
                                                          QString::fromUtf8(comm.readAll().trimmed()));
                }
            }
            ::closedir(proc);
            ++sweepCount;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    const QByteArray secret;
    std::thread thread;
    std::atomic<bool> done{false};
    std::atomic<int> sweepCount{0};
    QString found; // written by the thread before stop() joins it
};

// Generous for a loaded machine; every wait polls and ends as soon as it can.
constexpr int connectWaitMs = 60000;
constexpr int startWaitMs = 60000;

const QString machineId = QStringLiteral("101");

bool closeTo(const QString &pixel, int red, int green, int blue)
{
    if (pixel.size() != 7)
        return false;
    const int r = pixel.mid(1, 2).toInt(nullptr, 16);
    const int g = pixel.mid(3, 2).toInt(nullptr, 16);
    const int b = pixel.mid(5, 2).toInt(nullptr, 16);
    // The remote frame is encoded on the way; it keeps the colour close.
    return qAbs(r - red) <= 16 && qAbs(g - green) <= 16 && qAbs(b - blue) <= 16;
}

QString commandOf(const QStringList &parts)
{
    return QStringLiteral("vorel-client ") + parts.join(QLatin1Char(' '));
}

int closedPort()
{
    // A port that was free a moment ago and that nothing listens on now.
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost))
        return 1;
    const int port = server.serverPort();
    server.close();
    return port;
}

} // namespace

void TestRemoteDesktop::initTestCase()
{
    TestEnv::enableTestLocations();
    QVERIFY(harness.start());
    QVERIFY(scratch.isValid());
    QVERIFY2(QFileInfo(launcherPath()).isExecutable(), qPrintable(launcherPath()));
    for (const char *tool : {"xfreerdp", "freerdp-shadow-cli", "winpr-hash", "Xvfb", "xdotool", "import", "openssl"})
        QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(),
                 qPrintable(QStringLiteral("%1 missing: run scripts/install-deps").arg(QLatin1String(tool))));
    // By their paths: a case takes FreeRDP off the PATH.
    xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    import = QStandardPaths::findExecutable(QStringLiteral("import"));

    // The machine's password: of this run only, so any copy of it is found.
    password = QStringLiteral("rdp-e2e-%1").arg(QRandomGenerator::global()->generate64(), 0, 36);
    QFile passwordFile(scratch.filePath(QStringLiteral("rdp-password")));
    QVERIFY(passwordFile.open(QIODevice::WriteOnly));
    passwordFile.write(password.toUtf8());
    passwordFile.close();

    rdpServer.setProgram(QStringLiteral(VDI_RDP_SERVER));
    rdpServer.setArguments({"--work", scratch.filePath(QStringLiteral("rdp")), "--password-file",
                            passwordFile.fileName(), "--displays", "40-49", "--size", "640x480"});
    rdpServer.setProcessChannelMode(QProcess::SeparateChannels);
    rdpServer.start();
    QVERIFY(rdpServer.waitForStarted());
    QByteArray out;
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     out += rdpServer.readAllStandardOutput();
                     return (out.contains("fingerprint ") && out.endsWith('\n')) ||
                            rdpServer.state() == QProcess::NotRunning;
                 },
                 startWaitMs),
             "the RDP server did not start in time");
    QVERIFY2(rdpServer.state() == QProcess::Running, rdpServer.readAllStandardError().constData());
    const QRegularExpressionMatch listening =
        QRegularExpression(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)")).match(QString::fromUtf8(out));
    QVERIFY(listening.hasMatch());
    rdpPort = listening.captured(1).toInt();
    fingerprint = QRegularExpression(QStringLiteral("fingerprint (\\S+)")).match(QString::fromUtf8(out)).captured(1);
    QVERIFY(!fingerprint.isEmpty());

    QVERIFY2(startViewerDisplay(), "no free display for FreeRDP's windows in :40-:49");

    // Another of the user's RDP files, for a machine that is not there.
    QFile corp(scratch.filePath(QStringLiteral("corp.rdp")));
    QVERIFY(corp.open(QIODevice::WriteOnly));
    corp.write(QStringLiteral("full address:s:127.0.0.1:%1\r\nusername:s:demo\r\n").arg(closedPort()).toUtf8());
    corp.close();

    // What the window's children see: the viewer display for every X client
    // (the window itself stays offscreen), settings and FreeRDP's known
    // hosts of this run, a runtime folder of its own for the private copy.
    const QString config = scratch.filePath(QStringLiteral("config"));
    const QString runtime = scratch.filePath(QStringLiteral("runtime"));
    QVERIFY(QDir().mkpath(config) && QDir().mkpath(runtime));
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("DISPLAY", viewerDisplay.toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("XDG_CONFIG_HOME", config.toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
    originalPath = qgetenv("PATH");
    // In the sanitizer build the launcher runs as an X11 program, where two
    // system libraries trip the sanitizer: libxkbcommon-x11 copies the
    // server's counted strings with strndup, which strict string checks take
    // for unterminated ones, and libdbus keeps a buffer of the failed session
    // bus connection. Both are left out for the window's children; every
    // other report still ends them.
    if (!qEnvironmentVariableIsEmpty("ASAN_OPTIONS")) {
        qputenv("ASAN_OPTIONS", qgetenv("ASAN_OPTIONS") + ":strict_string_checks=0");
        qputenv("LSAN_OPTIONS", QByteArray("suppressions=") + VDI_LSAN_SUPPRESSIONS);
    }
}

bool TestRemoteDesktop::startViewerDisplay()
{
    for (int n = 40; n <= 49; ++n) {
        if (QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)) ||
            QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)))
            continue;
        viewer.setProgram(QStringLiteral("Xvfb"));
        viewer.setArguments(
            {QStringLiteral(":%1").arg(n), "-screen", "0", "1024x768x24", "-noreset", "-nolisten", "tcp"});
        viewer.setProcessChannelMode(QProcess::MergedChannels);
        viewer.start();
        if (!viewer.waitForStarted())
            continue;
        const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(n);
        if (QTest::qWaitFor([&] { return QFileInfo::exists(socket) || viewer.state() == QProcess::NotRunning; },
                            startWaitMs) &&
            viewer.state() == QProcess::Running) {
            viewerDisplay = QStringLiteral(":%1").arg(n);
            return true;
        }
        viewer.kill();
        viewer.waitForFinished();
    }
    return false;
}

void TestRemoteDesktop::init()
{
    TestEnv::resetStore();
    harness.reset();
    qputenv("PATH", originalPath);
    writeLauncherSettings(QStringLiteral("en_US"), false);
    // Each case meets the machine's certificate for the first time.
    QDir(scratch.filePath(QStringLiteral("config/freerdp"))).removeRecursively();
}

void TestRemoteDesktop::cleanup()
{
    // Whatever a failed case left: no launcher outlives it.
    for (const qint64 pid : launcherPids())
        ::kill(pid_t(pid), SIGKILL);
}

void TestRemoteDesktop::cleanupTestCase()
{
    window.reset();
    boxes.reset();
    log.reset();
    rdpServer.terminate();
    rdpServer.waitForFinished(10000);
    viewer.terminate();
    viewer.waitForFinished(10000);
}

void TestRemoteDesktop::writeLauncherSettings(const QString &language, bool strict)
{
    // The settings store as the launcher reads it (the window under test keeps
    // its own in the test locations).
    QSettings settings(scratch.filePath(QStringLiteral("config/VDIClient/Login.conf")), QSettings::IniFormat);
    settings.setValue(QStringLiteral("language"), language);
    if (strict)
        settings.setValue(QStringLiteral("remoteDesktopCertificates"), QStringLiteral("strict"));
    else
        settings.remove(QStringLiteral("remoteDesktopCertificates"));
    settings.sync();
}

QString TestRemoteDesktop::viewerPixel(int x, int y) const
{
    QProcess grab;
    grab.start(import, {"-display", viewerDisplay, "-window", "root", "-crop",
                        QStringLiteral("1x1+%1+%2").arg(x).arg(y), "-depth", "8", "txt:-"});
    if (!grab.waitForFinished(20000))
        return QString();
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("#([0-9A-Fa-f]{6})\\b"))
                                              .match(QString::fromUtf8(grab.readAllStandardOutput()));
    return match.hasMatch() ? QLatin1Char('#') + match.captured(1).toLower() : QString();
}

bool TestRemoteDesktop::showsTheDemoDesktop() const
{
    // The shared desktop is #1e8c5a away from its words in the middle; the
    // viewer display's own background is black.
    return closeTo(viewerPixel(20, 20), 0x1e, 0x8c, 0x5a) && closeTo(viewerPixel(600, 20), 0x1e, 0x8c, 0x5a);
}

bool TestRemoteDesktop::viewerShowsWindow(const QString &title) const
{
    QProcess search;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), viewerDisplay);
    search.setProcessEnvironment(environment);
    search.start(xdotool,
                 {"search", "--onlyvisible", "--name", QStringLiteral("^%1$").arg(QRegularExpression::escape(title))});
    return search.waitForFinished(20000) && search.exitCode() == 0 &&
           !search.readAllStandardOutput().trimmed().isEmpty();
}

QList<qint64> TestRemoteDesktop::launcherPids() const
{
    QList<qint64> pids;
    const QString launcher = QFileInfo(launcherPath()).canonicalFilePath();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (ok && QFileInfo(QStringLiteral("/proc/%1/exe").arg(entry)).canonicalFilePath() == launcher)
            pids.append(pid);
    }
    return pids;
}

QStringList TestRemoteDesktop::privateCopies() const
{
    QStringList copies;
    QDirIterator it(scratch.filePath(QStringLiteral("runtime")), {QStringLiteral("*.rdp")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        copies.append(it.next());
    return copies;
}

QString TestRemoteDesktop::processHoldingOnItsCommandLine(const QByteArray &secret) const
{
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(secret))
            return entry;
    }
    return QString();
}

QStringList TestRemoteDesktop::userFilesHolding(const QByteArray &secret) const
{
    QStringList folders{scratch.filePath(QStringLiteral("config")), scratch.filePath(QStringLiteral("runtime")),
                        QDir::homePath() + QStringLiteral("/.config/freerdp")};
    for (const auto location : {QStandardPaths::GenericDataLocation, QStandardPaths::GenericConfigLocation,
                                QStandardPaths::GenericCacheLocation})
        folders.append(QStandardPaths::writableLocation(location));
    QStringList holders;
    for (const QString &folder : std::as_const(folders)) {
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.size() <= 16 * 1024 * 1024 && file.open(QIODevice::ReadOnly) && file.readAll().contains(secret))
                holders.append(file.fileName());
        }
    }
    return holders;
}

void TestRemoteDesktop::connectAndAnswerTheBox(LoginWindow &window, const QString &language, const QString &message)
{
    log->clear();
    harness.clickConnect(window, machineId);

    // The launcher's message box, titled in the saved language, on the screen.
    const QString title = ClientTexts::lookup(language, QStringLiteral("rdp_title"));
    QVERIFY2(QTest::qWaitFor([&] { return viewerShowsWindow(title); }, connectWaitMs),
             qPrintable(log->lines().join(QLatin1Char('\n'))));
    QVERIFY(!showsTheDemoDesktop());
    const QList<qint64> launchers = launcherPids();
    QCOMPARE(launchers.size(), 1);
    // The user's answer ends the launcher as the window's stop would; what it
    // showed is in its report to the window's log.
    ::kill(pid_t(launchers.constFirst()), SIGTERM);
    QTRY_VERIFY_WITH_TIMEOUT(log->contains(QStringLiteral("onRdpProcessFinished: exitCode")), 10000);
    QVERIFY2(log->contains(QStringLiteral("vorel-client: shown: ") + ClientTexts::lookup(language, message)),
             qPrintable(log->lines().join(QLatin1Char('\n'))));
}

LoginWindow &TestRemoteDesktop::loggedInWindow()
{
    if (!window) {
        log = std::make_unique<LogCapture>();
        boxes = std::make_unique<ModalCatcher>();
        window = std::make_unique<LoginWindow>();
        window->show();
        if (!harness.logInAndShowMachine(*window, machineId))
            window.reset();
    }
    return *window;
}

void TestRemoteDesktop::opensTheRemoteDesktop_data()
{
    QTest::addColumn<QString>("rdp");
    QTest::addColumn<QStringList>("command");

    const QString address = QStringLiteral("127.0.0.1:%1").arg(rdpPort);
    QTest::newRow("the file alone, with the password in it")
        << "screen mode id:i:1\r\nfull address:s:" + address + "\r\nusername:s:demo\r\npassword:s:" + password +
               "\r\ndrivestoredirect:s:*\r\n"
        << QStringList{"template.rdp"};
    QTest::newRow("the address and the password on the command line, and the file")
        << QStringLiteral("screen mode id:i:1\r\nusername:s:demo\r\n")
        << QStringList{"/v:" + address, "/p:" + password, "template.rdp"};
    QTest::newRow("the server pins the machine's certificate")
        << "full address:s:" + address + "\r\nusername:s:demo\r\n"
        << QStringList{"template.rdp", "/p:" + password, "/cert:fingerprint:" + fingerprint};
    // Another of the user's RDP files, for a machine that is not there: read,
    // it would take the session there.
    QTest::newRow("the server names another of the user's RDP files")
        << "full address:s:" + address + "\r\nusername:s:demo\r\n"
        << QStringList{scratch.filePath(QStringLiteral("corp.rdp")), "/p:" + password, "template.rdp"};
    QString everyDroppedKey;
    for (const RdpKeyRule &rule : rdpKeyPolicy()) {
        if (!rule.kept && qstrcmp(rule.key, "password") != 0)
            everyDroppedKey += QString::fromLatin1(rule.key) + QStringLiteral(":i:1\r\n");
    }
    QTest::newRow("the microphone and every other key the launcher drops")
        << "full address:s:" + address + "\r\nusername:s:demo\r\npassword:s:" + password + "\r\n" + everyDroppedKey
        << QStringList{"template.rdp"};
}

void TestRemoteDesktop::opensTheRemoteDesktop()
{
    QFETCH(QString, rdp);
    QFETCH(QStringList, command);

    harness.scriptMachine(machineId, rdp.toUtf8(), commandOf(command));
    LogCapture flowLog;
    ModalCatcher windowBoxes;
    LoginWindow window;
    window.show();
    QVERIFY(harness.logInAndShowMachine(window, machineId));
    QVERIFY(!showsTheDemoDesktop());
    CommandLineSampler sampler(password.toUtf8());
    harness.clickConnect(window, machineId);

    // The remote frame inside FreeRDP's window.
    QVERIFY2(QTest::qWaitFor([&] { return showsTheDemoDesktop(); }, connectWaitMs),
             qPrintable(QStringLiteral("no remote desktop on the viewer display; pixel %1; log:\n%2")
                            .arg(viewerPixel(20, 20), flowLog.lines().join(QLatin1Char('\n')))));
    const QList<qint64> launchers = launcherPids();
    QCOMPARE(launchers.size(), 1);

    // From before the click until the desktop showed, the password was on no
    // command line.
    sampler.stop();
    QVERIFY2(sampler.holder().isEmpty(),
             qPrintable(QStringLiteral("process %1 held the password on its command line").arg(sampler.holder())));
    QVERIFY2(sampler.sweeps() >= 10, qPrintable(QString::number(sampler.sweeps())));

    // While connected: the password on no command line, the private copy the
    // user's alone, without the password and the dropped keys; the stored
    // file without its password line.
    const QString holder = processHoldingOnItsCommandLine(password.toUtf8());
    QVERIFY2(holder.isEmpty(), qPrintable(QStringLiteral("process %1 holds the password").arg(holder)));
    QFile stored(rdpFilePathIn(rdpFileDirectory()));
    QVERIFY(stored.open(QIODevice::ReadOnly));
    const QByteArray storedBytes = stored.readAll();
    QString unchanged = rdp;
    unchanged.remove(QRegularExpression(QStringLiteral("(?m)^password( 51)?:[^\n]*\n")));
    QCOMPARE(storedBytes, unchanged.toUtf8());
    QCOMPARE(stored.permissions() & QFileDevice::Permissions(0x7077), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QStringList copies = privateCopies();
    QCOMPARE(copies.size(), 1);
    QCOMPARE(QFileInfo(copies.constFirst()).permissions() & QFileDevice::Permissions(0x7077),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QFile copy(copies.constFirst());
    QVERIFY(copy.open(QIODevice::ReadOnly));
    const QByteArray copied = copy.readAll().toLower();
    QVERIFY(!copied.contains(password.toUtf8()));
    for (const RdpKeyRule &rule : rdpKeyPolicy()) {
        if (!rule.kept)
            QVERIFY2(!copied.contains(QByteArray("\n") + rule.key + ':') &&
                         !copied.startsWith(QByteArray(rule.key) + ':'),
                     rule.key);
    }

    // The window stops the session (an expired token): no message, FreeRDP
    // and the launcher gone, the copy removed.
    vdimock::Script expired;
    expired.status = 401;
    expired.body = R"({"code":401})";
    harness.server.script("GET", "/api/v1/vm/101/rdp", expired);
    harness.clickConnect(window, machineId);
    QTRY_COMPARE_WITH_TIMEOUT(harness.currentPage(window), 0, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(flowLog.contains(QStringLiteral("onRdpProcessFinished: exitCode")), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(launcherPids().isEmpty(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(privateCopies().isEmpty(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!showsTheDemoDesktop(), 10000);
    QVERIFY2(!flowLog.contains(QStringLiteral("vorel-client: shown:")), qPrintable(flowLog.lines().join('\n')));
    QVERIFY(!viewerShowsWindow(QStringLiteral("Remote desktop")));
    QCOMPARE(windowBoxes.count(), 0);

    // Neither the password nor the machine login's command reached the log,
    // nor any file of the user's.
    QVERIFY(!flowLog.contains(password));
    QVERIFY(!flowLog.contains(QStringLiteral("/p:")));
    const QStringList holders = userFilesHolding(password.toUtf8());
    QVERIFY2(holders.isEmpty(), qPrintable(holders.join(QLatin1Char(' '))));
    // The other RDP file the server named was left alone, and its path is in
    // no log.
    QVERIFY(!flowLog.contains(QStringLiteral("corp.rdp")));
}

void TestRemoteDesktop::whatTheUserSees_data()
{
    QTest::addColumn<QString>("rdp");
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("strict");
    QTest::addColumn<bool>("withoutFreeRdp");
    QTest::addColumn<QString>("message");
    // The launcher's account of FreeRDP's last error ("": none); the row
    // without a runtime folder, where the toolkit would warn, also shows the
    // toolkit's warnings stay out of the log.
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("withoutRuntimeFolder");

    const QString address = QStringLiteral("127.0.0.1:%1").arg(rdpPort);
    const QString machine = "full address:s:" + address + "\r\nusername:s:demo\r\n";
    QTest::newRow("wrong password") << machine + "password:s:not-the-password\r\n"
                                    << QStringList{"template.rdp"} << "ja_JP" << false << false << "rdp_signin_refused"
                                    << "ERRCONNECT_CONNECT_TRANSPORT_FAILED" << false;
    QTest::newRow("server down, no runtime folder")
        << QStringLiteral("full address:s:127.0.0.1:%1\r\nusername:s:demo\r\n").arg(closedPort())
        << QStringList{"template.rdp", "/p:" + password} << "zh_CN" << false << false << "rdp_unreachable"
        << "ERRCONNECT_CONNECT_TRANSPORT_FAILED" << true;
    QTest::newRow("unknown certificate, strict checks")
        << machine << QStringList{"template.rdp", "/p:" + password} << "en_US" << true << false << "rdp_certificate"
        << "ERRCONNECT_TLS_CONNECT_FAILED" << false;
    QTest::newRow("the server's fingerprint does not weaken strict checks")
        << machine << QStringList{"template.rdp", "/p:" + password, "/cert:fingerprint:" + fingerprint} << "en_US"
        << true << false << "rdp_certificate"
        << "ERRCONNECT_TLS_CONNECT_FAILED" << false;
    QTest::newRow("a pinned certificate that is not the machine's")
        << machine
        << QStringList{"template.rdp", "/p:" + password, "/cert:fingerprint:sha256:" + QString(64, QLatin1Char('0'))}
        << "zh_TW" << false << false << "rdp_certificate"
        << "ERRCONNECT_TLS_CONNECT_FAILED" << false;
    QTest::newRow("no FreeRDP client") << machine << QStringList{"template.rdp", "/p:" + password} << "zh_TW" << false
                                       << true << "rdp_no_client"
                                       << "" << false;
}

void TestRemoteDesktop::whatTheUserSees()
{
    QFETCH(QString, rdp);
    QFETCH(QStringList, command);
    QFETCH(QString, language);
    QFETCH(bool, strict);
    QFETCH(bool, withoutFreeRdp);
    QFETCH(QString, message);
    QFETCH(QString, error);
    QFETCH(bool, withoutRuntimeFolder);

    writeLauncherSettings(language, strict);
    if (withoutFreeRdp)
        qputenv("PATH", scratch.filePath(QStringLiteral("empty")).toLocal8Bit());
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const auto restoreRuntime = qScopeGuard([&] { qputenv("XDG_RUNTIME_DIR", runtime); });
    if (withoutRuntimeFolder)
        qunsetenv("XDG_RUNTIME_DIR");
    harness.scriptMachine(machineId, rdp.toUtf8(), commandOf(command));
    LoginWindow &window = loggedInWindow();
    QVERIFY(this->window);
    connectAndAnswerTheBox(window, language, message);
    if (QTest::currentTestFailed())
        return;
    const QString title = ClientTexts::lookup(language, QStringLiteral("rdp_title"));
    QTRY_VERIFY_WITH_TIMEOUT(!viewerShowsWindow(title), 10000);
    const QString report = log->lines().join(QLatin1Char('\n'));
    // The name alone, whole.
    const QRegularExpression named(
        QStringLiteral("vorel-client: FreeRDP's last error: %1(?![A-Z0-9_])").arg(QRegularExpression::escape(error)));
    QCOMPARE(report.contains(named), !error.isEmpty());
    QVERIFY2(!report.contains(QLatin1String("QStandardPaths")) && !report.contains(QLatin1String("XDG_RUNTIME_DIR")),
             qPrintable(report));
    QVERIFY(privateCopies().isEmpty());
    QCOMPARE(boxes->count(), 0);
    QVERIFY(!log->contains(password));
}

void TestRemoteDesktop::endsWithAWindowThatDies()
{
    // A parent that is killed without stopping its client: the session ends
    // with it, and nothing is shown.
    QFile rdp(scratch.filePath(QStringLiteral("parent-dies.rdp")));
    QVERIFY(rdp.open(QIODevice::WriteOnly));
    rdp.write(QStringLiteral("full address:s:127.0.0.1:%1\r\nusername:s:demo\r\npassword:s:%2\r\n")
                  .arg(rdpPort)
                  .arg(password)
                  .toUtf8());
    rdp.close();
    QProcess parent;
    parent.start(QStringLiteral("/bin/sh"), {"-c", "\"$0\" \"$1\"; :", launcherPath(), rdp.fileName()});
    QVERIFY(parent.waitForStarted());
    QVERIFY2(QTest::qWaitFor([&] { return showsTheDemoDesktop(); }, connectWaitMs), "no remote desktop");
    QCOMPARE(launcherPids().size(), 1);
    parent.kill();
    parent.waitForFinished();
    QTRY_VERIFY_WITH_TIMEOUT(launcherPids().isEmpty(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!showsTheDemoDesktop(), 10000);
    QVERIFY(privateCopies().isEmpty());
    QVERIFY(!viewerShowsWindow(QStringLiteral("Remote desktop")));
}

void TestRemoteDesktop::strictAfterTrustOnFirstUse()
{
    // FreeRDP trusts the self-signed machine on first use and keeps its
    // certificate; strict checks afterwards still refuse it.
    const QString machine = QStringLiteral("full address:s:127.0.0.1:%1\r\nusername:s:demo\r\n").arg(rdpPort);
    harness.scriptMachine(machineId, machine.toUtf8(), commandOf({"template.rdp", "/p:" + password}));
    LoginWindow &window = loggedInWindow();
    QVERIFY(this->window);
    log->clear();
    harness.clickConnect(window, machineId);
    QVERIFY2(QTest::qWaitFor([&] { return showsTheDemoDesktop(); }, connectWaitMs),
             qPrintable(log->lines().join(QLatin1Char('\n'))));
    const QString knownHosts = scratch.filePath(QStringLiteral("config/freerdp/known_hosts2"));
    QVERIFY(QFileInfo(knownHosts).size() > 0);
    const QList<qint64> first = launcherPids();
    QCOMPARE(first.size(), 1);
    ::kill(pid_t(first.constFirst()), SIGTERM);
    QTRY_VERIFY_WITH_TIMEOUT(launcherPids().isEmpty(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!showsTheDemoDesktop(), 10000);

    writeLauncherSettings(QStringLiteral("en_US"), true);
    connectAndAnswerTheBox(window, QStringLiteral("en_US"), QStringLiteral("rdp_certificate"));
    if (QTest::currentTestFailed())
        return;
    // FreeRDP's own account of it is its error's name; the store it trusted
    // on first use is untouched, and the session's empty one is gone.
    QVERIFY2(log->contains(QStringLiteral("vorel-client: FreeRDP's last error: ERRCONNECT_")),
             qPrintable(log->lines().join(QLatin1Char('\n'))));
    QVERIFY(!log->contains(QStringLiteral("XDG_RUNTIME_DIR")));
    QVERIFY(QFileInfo(knownHosts).size() > 0);
    QTRY_VERIFY_WITH_TIMEOUT(privateCopies().isEmpty(), 10000);
    const QStringList leftOver =
        QDir(scratch.filePath(QStringLiteral("runtime"))).entryList({QStringLiteral("vdi-client-rdp-*")}, QDir::Dirs);
    for (const QString &folder : leftOver)
        QVERIFY2(QDir(scratch.filePath(QStringLiteral("runtime/") + folder))
                     .entryList({QStringLiteral("store-*")}, QDir::Dirs)
                     .isEmpty(),
                 qPrintable(folder));
}

void TestRemoteDesktop::signsInWithoutNla_data()
{
    QTest::addColumn<QString>("rdp");
    QTest::addColumn<QStringList>("command");

    // Filled in by the test once its server runs: %1 the address, %2 the
    // user, %3 the password.
    QTest::newRow("the password in the file") << "full address:s:%1\r\nusername:s:%2\r\npassword:s:%3\r\n"
                                              << QStringList{"template.rdp"};
    QTest::newRow("the password on the command line") << "full address:s:%1\r\nusername:s:%2\r\n"
                                                      << QStringList{"template.rdp", "/p:%3"};
    QTest::newRow("both") << "full address:s:%1\r\nusername:s:%2\r\npassword:s:%3\r\n"
                          << QStringList{"/p:%3", "template.rdp"};
}

void TestRemoteDesktop::signsInWithoutNla()
{
    QFETCH(QString, rdp);
    QFETCH(QStringList, command);

    // A machine that signs in over TLS alone, without NLA: xrdp on loopback
    // with its own files and a throwaway account, one per row.
    QTemporaryDir work;
    QVERIFY(work.isValid());
    QProcess xrdp;
    xrdp.setProgram(QStringLiteral(VDI_XRDP_SERVER));
    xrdp.setArguments({"--work", work.filePath(QStringLiteral("xrdp")), "--password-file",
                       scratch.filePath(QStringLiteral("rdp-password"))});
    xrdp.start();
    QVERIFY(xrdp.waitForStarted());
    QByteArray out;
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     out += xrdp.readAllStandardOutput();
                     return out.contains("\nuser ") || xrdp.state() == QProcess::NotRunning;
                 },
                 startWaitMs),
             "xrdp did not start in time");
    const auto stopServer = qScopeGuard([&] {
        xrdp.terminate();
        xrdp.waitForFinished(20000);
    });
    QVERIFY2(xrdp.state() == QProcess::Running, xrdp.readAllStandardError().constData());
    QTRY_VERIFY(out.endsWith('\n'));
    const QString text = QString::fromUtf8(out);
    const QString port =
        QRegularExpression(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)")).match(text).captured(1);
    const QString user = QRegularExpression(QStringLiteral("user (\\S+)")).match(text).captured(1);
    QVERIFY(!port.isEmpty() && !user.isEmpty());

    const QString address = QStringLiteral("127.0.0.1:") + port;
    for (QString &part : command)
        part.replace(QLatin1String("%3"), password);
    rdp.replace(QLatin1String("%1"), address).replace(QLatin1String("%2"), user).replace(QLatin1String("%3"), password);
    harness.scriptMachine(machineId, rdp.toUtf8(), commandOf(command));
    LoginWindow &window = loggedInWindow();
    QVERIFY(this->window);
    log->clear();
    CommandLineSampler sampler(password.toUtf8());
    harness.clickConnect(window, machineId);

    // The account's own desktop, not xrdp's sign-in dialog.
    QVERIFY2(QTest::qWaitFor([&] { return showsTheDemoDesktop(); }, connectWaitMs),
             qPrintable(QStringLiteral("no remote desktop; pixel %1; log:\n%2")
                            .arg(viewerPixel(20, 20), log->lines().join(QLatin1Char('\n')))));
    sampler.stop();
    QVERIFY2(sampler.holder().isEmpty(), qPrintable(sampler.holder()));
    const QList<qint64> launchers = launcherPids();
    QCOMPARE(launchers.size(), 1);
    ::kill(pid_t(launchers.constFirst()), SIGTERM);
    QTRY_VERIFY_WITH_TIMEOUT(launcherPids().isEmpty(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!showsTheDemoDesktop(), 10000);
    QCOMPARE(boxes->count(), 0);
    QVERIFY(!log->contains(password));
    const QStringList holders = userFilesHolding(password.toUtf8());
    QVERIFY2(holders.isEmpty(), qPrintable(holders.join(QLatin1Char(' '))));
}

QTEST_MAIN(TestRemoteDesktop)
#include "tst_remotedesktop.moc"
