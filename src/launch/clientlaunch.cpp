#include "app/loginwindow.h"

#include "app/logging.h"
#include "app/messagebox.h"
#include "common/handover.h"
#include "launch/bindir.h"
#include "launch/clientprocess.h"
#include "launch/command.h"
#include "launch/connectsequence.h"
#include "launch/rdpfile.h"
#include "session/api.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QProcessEnvironment>

void LoginWindow::onVmLoginReply(QNetworkReply *reply, QString vmId)
{
    // The reply (its body, the command and the arguments) carries the
    // machine's credentials: none of it is ever written to the log.
    ReplyCheck check;
    if (!checkConnectReply(reply, ReplyCheckOptions(), "onVmLoginReply", vmId, check))
        return;

    switch (check.outcome) {
    case ReplyCheck::Ended:
    case ReplyCheck::Expired:
        return;
    case ReplyCheck::NetworkError:
        qCDebug(lcLaunch) << "onVmLoginReply: error =" << reply->error() << logText(reply->errorString());
        showConnectFailure(reply);
        return;
    case ReplyCheck::BadResponse:
        qCDebug(lcLaunch) << "onVmLoginReply: invalid JSON response";
        showConnectFailure(reply);
        return;
    case ReplyCheck::Failed:
        qCDebug(lcLaunch) << "onVmLoginReply: code =" << envelopeCode(check.object);
        showConnectFailure(reply);
        return;
    case ReplyCheck::Succeeded:
        break;
    }

    const QString command = loginCommand(check.object);
    if (command.isEmpty()) {
        qCDebug(lcLaunch) << "onVmLoginReply: command is empty";
        showConnectFailure(reply);
        return;
    }

    const QString appDir = QCoreApplication::applicationDirPath();
    qCDebug(lcLaunch) << "onVmLoginReply: appDir =" << appDir;
    const QString binDir = findBinDir(appDir);
    const QString rdpFilePath = rdpFilePathIn(rdpFileDirectory());
    qCDebug(lcLaunch) << "onVmLoginReply: binDir =" << binDir;
    qCDebug(lcLaunch) << "onVmLoginReply: rdpFilePath =" << rdpFilePath;

    const std::optional<QStringList> arguments = clientArguments(command, rdpFilePath);
    if (!arguments) {
        qCDebug(lcLaunch) << "onVmLoginReply: command is empty";
        showConnectFailure(reply);
        return;
    }

    const QString program = clientProgramName();
    // No bin folder may be taken when the program lies at the root of a volume.
    const QString programPath = binDir.isEmpty() ? QString() : binDir + QLatin1Char('/') + program;
    qCDebug(lcLaunch) << "onVmLoginReply: program =" << program;
    qCDebug(lcLaunch) << "onVmLoginReply: programPath =" << programPath;

    // A command the client cannot be started with as it stands fails here,
    // alike on every platform, and leaves a running client alone.
    switch (commandProblem(command, programPath, *arguments)) {
    case CommandProblem::HoldsNul:
        qCDebug(lcLaunch) << "onVmLoginReply: command holds U+0000";
        showConnectFailure(reply);
        return;
    case CommandProblem::TooLong:
        qCDebug(lcLaunch) << "onVmLoginReply: command line too long, characters ="
                          << windowsCommandLine(programPath, *arguments).size();
        showConnectFailure(reply);
        return;
    case CommandProblem::None:
        break;
    }

    // Only one client runs at a time: the one of an earlier Connect goes.
    discardClientProcess(rdpProcess);

    rdpProcess = new QProcess(this);
    rdpProcess->setObjectName(QStringLiteral("rdpProcess"));
    rdpProcess->setWorkingDirectory(binDir);
    connect(rdpProcess, &QProcess::finished, this, &LoginWindow::onRdpProcessFinished);
    connect(rdpProcess, &QProcess::errorOccurred, this, &LoginWindow::onRdpProcessErrorOccurred);

    // This project's launcher takes the password and the stored file's path
    // on its standard input, never on its command line; any other client
    // gets the server's arguments as they stand.
    Handover handover;
    const bool handsOver = declaresHandover(programPath);
    if (handsOver) {
        handover = handOver(*arguments, rdpFilePath);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(handoverVariable), QStringLiteral("1"));
        rdpProcess->setProcessEnvironment(environment);
    }
    qCDebug(lcLaunch) << "onVmLoginReply: password on standard input =" << handsOver;

    rdpProcess->start(programPath, handsOver ? handover.arguments : *arguments, QIODevice::ReadWrite);
    if (handsOver) {
        rdpProcess->write(handover.input);
        rdpProcess->closeWriteChannel();
        handover.input.fill('\0');
    }
    qCDebug(lcLaunch) << "onVmLoginReply: starting process";
    qCDebug(lcLaunch) << "onVmLoginReply: workingDirectory =" << rdpProcess->workingDirectory();

    if (!rdpProcess->waitForStarted(30000)) {
        qCDebug(lcLaunch) << "onVmLoginReply: failed to start process";
        qCDebug(lcLaunch) << "onVmLoginReply: error =" << rdpProcess->error();
        qCDebug(lcLaunch) << "onVmLoginReply: errorString =" << rdpProcess->errorString();
    }
}

void LoginWindow::onRdpProcessErrorOccurred(QProcess::ProcessError error)
{
    qCDebug(lcLaunch) << "onRdpProcessErrorOccurred: error =" << error;
    if (rdpProcess)
        qCDebug(lcLaunch) << "onRdpProcessErrorOccurred: errorString =" << rdpProcess->errorString();
}

void LoginWindow::onRdpProcessFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    qCDebug(lcLaunch) << "onRdpProcessFinished: exitCode =" << exitCode;
    qCDebug(lcLaunch) << "onRdpProcessFinished: exitStatus =" << exitStatus;
    if (rdpProcess) {
        qCDebug(lcLaunch) << "onRdpProcessFinished: readAllStandardOutput ="
                          << logText(rdpProcess->readAllStandardOutput());
        qCDebug(lcLaunch) << "onRdpProcessFinished: readAllStandardError ="
                          << logText(rdpProcess->readAllStandardError());
    }
}
