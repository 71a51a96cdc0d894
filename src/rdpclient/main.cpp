// The remote-desktop launcher, installed as bin/vorel-client beside the
// client. The window starts it with the arguments the machine login reply
// names (the stored RDP file among them); it hands the session to the
// system's FreeRDP client and lives as long as the session. See
// remotesession.h for what it passes on and what it shows.

#include "rdpclient/remotesession.h"

#include <QApplication>
#include <QStringList>

#include <csignal>
#include <cstring>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

// The password of "/p:" leaves the command line at once: /proc/<pid>/cmdline
// shows the launcher's own argument memory, which is overwritten here before
// anything else runs.
QStringList takeArguments(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.append(QString::fromLocal8Bit(argv[i]));
        if (std::strncmp(argv[i], "/p:", 3) == 0)
            std::memset(argv[i] + 3, '*', std::strlen(argv[i] + 3));
    }
    return arguments;
}

} // namespace

int main(int argc, char **argv)
{
    const QStringList arguments = takeArguments(argc, argv);
    RemoteSession::silenceToolkitMessages();
    RemoteSession::watchStopSignals();
    // A window that ends without stopping its client (killed, crashed) ends
    // the session too, as its own stop would.
    const pid_t parent = ::getppid();
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent)
        ::raise(SIGTERM);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("vorel-client"));
    QApplication::setQuitOnLastWindowClosed(false);
    RemoteSession session(arguments);
    session.start();
    return QApplication::exec();
}
