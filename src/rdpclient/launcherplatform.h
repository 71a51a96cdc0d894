#ifndef VDI_RDPCLIENT_LAUNCHERPLATFORM_H
#define VDI_RDPCLIENT_LAUNCHERPLATFORM_H

#include "rdpclient/outcome.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QProcess;

// What the launcher does differently on Linux and on Windows; the session
// itself (remotesession.cpp) is the same on both.
namespace LauncherPlatform {

// The launcher's arguments, without the program name. On Linux a "/p:"
// value is overwritten in the process's own argument memory, which is what
// other processes see of its command line, before anything else runs.
QStringList takeArguments(int argc, char **argv);

// Call once before the application object exists. Linux: SIGTERM, SIGINT
// and SIGHUP reach StopRequests, and a parent that dies sends SIGTERM.
// Windows: the launcher and every process it starts share a job object that
// ends them all when the launcher ends, however it ends.
void prepareLauncher();

// FreeRDP's client: on Linux xfreerdp found on the PATH, on Windows
// wfreerdp.exe beside the launcher. Empty when there is none.
QString freeRdpProgram();
// What the launcher's report says when there is none.
QString freeRdpMissing();
// Set up FreeRDP's process before it starts (Linux: it ends when the
// launcher does).
void prepareClient(QProcess &client);
// How long FreeRDP may take to end by itself when the session is to end
// before it is killed. The window waits 3 s for the launcher after its
// terminate request, then kills it. Linux: FreeRDP ends on SIGTERM, and gets
// 2 s. Windows: a close request (WM_CLOSE) may end it, but under Wine it
// does not within 2 s; the session ends within a second either way.
extern const int clientStopMs;
// FreeRDP's end as the user needs to know it.
SessionOutcome outcomeOfClientExit(int exitCode, bool normalExit, bool stopRequested);
// The exit code as the report names it.
QString exitCodeText(int exitCode);

// The folder of the private copies of the RDP file, made readable by the
// user alone (Linux: mode 0700 in the runtime folder; Windows: in the local
// application data, with an access list that names the user alone). Empty
// when it cannot be made so.
QString makePrivateFolder();
// Whether the process of that id may still run (a copy it left is kept).
bool processMayRun(qint64 pid);

} // namespace LauncherPlatform

// The requests to end the session, from outside: Linux's stop signals, and
// on Windows the close request QProcess::terminate() posts to the launcher's
// thread, and the end of the window that started the launcher.
class StopRequests : public QObject
{
    Q_OBJECT

public:
    explicit StopRequests(QObject *parent = nullptr);
    ~StopRequests() override;

Q_SIGNALS:
    void requested();

private:
    struct Watch;
    std::unique_ptr<Watch> watch;
};

#endif // VDI_RDPCLIENT_LAUNCHERPLATFORM_H
