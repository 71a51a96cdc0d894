/*
 * Carries the launcher's stop signals into Qt's event loop and supplies the Linux side of starting
 * FreeRDP and keeping its files. A signal handler writes a byte to one end of stopPipe, and the
 * notifier StopRequests holds on the other end turns it into requested(). prepareLauncher makes
 * that pair, so it has to run before a StopRequests is built, which otherwise watches nothing.
 */
#include "rdpclient/launcherplatform.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int stopPipe[2] = {-1, -1};

void onSignal(int)
{
    // A handler may only call async-signal-safe functions: write() is one, emitting a Qt signal is
    // not.
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(stopPipe[1], &byte, 1);
}

} // namespace

struct StopRequests::Watch {
    QSocketNotifier *notifier = nullptr;
};

const int LauncherPlatform::clientStopMs = 2000;

QStringList LauncherPlatform::takeArguments(int argc, char **argv)
{
    // /proc/<pid>/cmdline shows the launcher's own argument memory.
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.append(QString::fromLocal8Bit(argv[i]));
        // The argument was copied above, so only the process's own memory loses the value:
        // "/p:abc" becomes "/p:***", its length unchanged.
        if (std::strncmp(argv[i], "/p:", 3) == 0)
            std::memset(argv[i] + 3, '*', std::strlen(argv[i] + 3));
    }
    return arguments;
}

void LauncherPlatform::prepareLauncher()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, stopPipe) == 0) {
        struct sigaction action = {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (int signal : {SIGTERM, SIGINT, SIGHUP})
            sigaction(signal, &action, nullptr);
    }
    // A window that ends without stopping its client (killed, crashed) ends
    // the session too, as its own stop would.
    const pid_t parent = ::getppid();
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // A parent that ended before prctl took effect sends no signal; the changed parent id shows
    // it, and the launcher signals itself. The byte waits in the socket until a StopRequests reads
    // it.
    if (::getppid() != parent)
        ::raise(SIGTERM);
}

QString LauncherPlatform::freeRdpProgram()
{
    // FreeRDP 2's X11 client, the one the sessions are tested with.
    return QStandardPaths::findExecutable(QStringLiteral("xfreerdp"));
}

QString LauncherPlatform::noClientMessageKey()
{
    return QStringLiteral("rdp_no_client");
}

QString LauncherPlatform::freeRdpMissing()
{
    return QStringLiteral("no FreeRDP client (xfreerdp) on the PATH");
}

bool LauncherPlatform::prepareClient(QProcess &client, const QString &, QString &)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    // The session ends with the launcher, even when the launcher is killed.
    client.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
#else
    Q_UNUSED(client)
#endif
    return true;
}

SessionOutcome LauncherPlatform::outcomeOfClientExit(int exitCode, bool normalExit, bool stopRequested)
{
    return outcomeOfExit(exitCode, normalExit, stopRequested);
}

QString LauncherPlatform::exitCodeText(int exitCode)
{
    return QString::number(exitCode);
}

QString LauncherPlatform::makePrivateFolder()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (base.isEmpty())
        base = QDir::tempPath();
    QString folder = base + QStringLiteral("/vdi-client-rdp-%1").arg(::getuid());
    // mkpath also succeeds on a folder that already exists, so the mode is set on each call.
    if (!QDir().mkpath(folder) ||
        !QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return QString();
    return folder;
}

bool LauncherPlatform::processMayRun(qint64 pid)
{
    // Signal 0 only tests for the process. Just ESRCH proves it gone; EPERM means it runs under
    // another user. Ids of 0 or less would address process groups, so they never reach kill().
    return pid <= 0 || ::kill(pid_t(pid), 0) == 0 || errno != ESRCH;
}

StopRequests::StopRequests(QObject *parent) : QObject(parent), watch(std::make_unique<Watch>())
{
    if (stopPipe[0] < 0)
        return;
    watch->notifier = new QSocketNotifier(stopPipe[0], QSocketNotifier::Read, this);
    connect(watch->notifier, &QSocketNotifier::activated, this, [this] {
        // Signals that arrive close together are drained in one read and give one requested().
        char bytes[16];
        [[maybe_unused]] const ssize_t got = ::read(stopPipe[0], bytes, sizeof bytes);
        Q_EMIT requested();
    });
}

StopRequests::~StopRequests() = default;
