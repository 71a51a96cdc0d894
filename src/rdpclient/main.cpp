// The remote-desktop launcher, installed as bin/vorel-client (bin\vorel-client.exe
// on Windows) beside the client. The window starts it with the arguments the
// machine login reply names (the stored RDP file among them); it hands the
// session to FreeRDP's client and lives as long as the session. See
// remotesession.h for what it passes on and what it shows.

#include "common/handover.h"
#include "rdpclient/launcherplatform.h"
#include "rdpclient/remotesession.h"

#include <QApplication>
#include <QStringList>

int main(int argc, char **argv)
{
    // What the window looks for in this program's file before it hands over
    // the password and the stored RDP file's path on the standard input: a
    // volatile read of its address keeps the text in the program with every
    // compiler and linker.
    const char *volatile declaration = launcherDeclaration;
    static_cast<void>(declaration);
    const QStringList arguments = LauncherPlatform::takeArguments(argc, argv);
    RemoteSession::silenceToolkitMessages();
    LauncherPlatform::prepareLauncher();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("vorel-client"));
    QApplication::setQuitOnLastWindowClosed(false);
    RemoteSession session(arguments);
    session.start();
    return QApplication::exec();
}
