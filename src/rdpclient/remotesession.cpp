#include "rdpclient/remotesession.h"

#include "common/clienttexts.h"
#include "common/handover.h"
#include "rdpclient/launcherplatform.h"
#include "rdpclient/rdpcopy.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

// The stored RDP file is small; anything larger is not one.
constexpr qint64 maxRdpFileBytes = qint64{1024} * 1024;
constexpr int probeMs = 2000;
// The longest line of FreeRDP's diagnostics that is read for its error.
constexpr qint64 maxDiagnosticLineBytes = qint64{64} * 1024;

// The window's hand-over on the standard input, which the window closes at
// once: read to its end, at most one byte past the bound.
QByteArray readHandoverInput()
{
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly))
        return QByteArray();
    QByteArray bytes;
    while (bytes.size() <= maxHandoverBytes) {
        const QByteArray chunk = input.read(maxHandoverBytes + 1 - bytes.size());
        if (chunk.isEmpty())
            break;
        bytes += chunk;
    }
    return bytes;
}

bool samePath(const QString &a, const QString &b)
{
    return QFileInfo(a).absoluteFilePath() == QFileInfo(b).absoluteFilePath();
}

} // namespace

RemoteSession::RemoteSession(const QStringList &arguments, QObject *parent) : QObject(parent), arguments(arguments)
{
    auto *stops = new StopRequests(this);
    connect(stops, &StopRequests::requested, this, &RemoteSession::onStopSignal);
}

RemoteSession::~RemoteSession()
{
    plan.standardInput.fill('\0');
}

void RemoteSession::silenceToolkitMessages()
{
    // The window keeps only the start of the launcher's standard error: the
    // toolkit's warnings (a missing runtime folder, a display's quirks) would
    // fill it. A fatal message still ends the program with its text.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type != QtFatalMsg)
            return;
        const QByteArray line = QStringLiteral("vorel-client: %1\n").arg(message).toUtf8();
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
        std::fflush(stderr);
    });
}

void RemoteSession::start()
{
    QSettings settings(QStringLiteral("VDIClient"), QStringLiteral("Login"));
    language = settings.value(QStringLiteral("language")).toString();
    SessionInputs inputs;
    inputs.strictCertificates =
        settings.value(QStringLiteral("remoteDesktopCertificates")).toString().compare(QLatin1String("strict")) == 0;

    // Started by the window: the password and the stored RDP file come from
    // it, and no other RDP file the server names is read.
    const bool handedOver = qEnvironmentVariable(handoverVariable) == QLatin1String("1");
    HandedOver handover;
    if (handedOver) {
        qunsetenv(handoverVariable);
        QByteArray input = readHandoverInput();
        handover = readHandover(input);
        input.fill('\0');
        if (!handover.valid) {
            report(QStringLiteral("the window's hand-over on the standard input cannot be read"));
            finish(SessionOutcome::Failed, 2);
            return;
        }
    }
    inputs.options = readServerOptions(arguments, [&](const QString &path) {
        if (handedOver && (handover.rdpFile.isEmpty() || !samePath(path, handover.rdpFile)))
            return false;
        return QFileInfo(path).isFile();
    });
    arguments.clear();
    inputs.password = handover.password;
    inputs.hasPassword = handover.hasPassword;
    handover.password.fill(QLatin1Char('\0'));
    // The inputs hold every password until the session has started.
    const auto wipeInputs = qScopeGuard([&inputs] {
        inputs.password.fill(QLatin1Char('\0'));
        inputs.options.password.fill(QLatin1Char('\0'));
        if (inputs.rdpFile)
            inputs.rdpFile->fill('\0');
    });
    for (const QString &name : std::as_const(inputs.options.dropped))
        report(QStringLiteral("left out the argument %1").arg(name));

    inputs.program = LauncherPlatform::freeRdpProgram();
    if (inputs.program.isEmpty()) {
        report(LauncherPlatform::freeRdpMissing());
        finish(SessionOutcome::NoClient, 127);
        return;
    }

    const QString &rdpFile = inputs.options.rdpFile;
    if (!rdpFile.isEmpty()) {
        QFile file(rdpFile);
        if (!file.open(QIODevice::ReadOnly) || file.size() > maxRdpFileBytes) {
            report(QStringLiteral("the RDP file cannot be read or is too large"));
            finish(SessionOutcome::Failed, 2);
            return;
        }
        inputs.rdpFile = file.read(maxRdpFileBytes);
        file.close();
        // The window's stored copy keeps no password once it has been read;
        // the next Connect fetches the file again.
        if (handedOver && !removePasswordLines(rdpFile, *inputs.rdpFile))
            report(QStringLiteral("the password line of the stored RDP file cannot be removed"));
    }
    plan = planSession(inputs);
    run();
}

void RemoteSession::run()
{
    for (const QString &note : std::as_const(plan.notes))
        report(note);
    if (!plan.problem.isEmpty()) {
        report(plan.problem);
        finish(SessionOutcome::Failed, 2);
        return;
    }
    if (!writePrivateCopy(plan.rdpText)) {
        report(QStringLiteral("the private copy of the RDP file cannot be written"));
        finish(SessionOutcome::Failed, 2);
        return;
    }

    client = new QProcess(this);
    client->setProgram(plan.program);
    client->setArguments(QStringList{privateCopy->fileName()} + plan.arguments);
    client->setStandardOutputFile(QProcess::nullDevice());
    // Under strict checks FreeRDP sees an empty certificate store of its own
    // for this session, so no certificate trusted on first use earlier
    // passes: only the system's authorities decide. (FreeRDP's Windows
    // client honours XDG_CONFIG_HOME through the patch of
    // packaging/windows/freerdp.)
    if (plan.certificates == CertificatePolicy::Strict) {
        certificateStore = std::make_unique<QTemporaryDir>(privateFolder + QStringLiteral("/store-XXXXXX"));
        if (!certificateStore->isValid()) {
            report(QStringLiteral("the private certificate store cannot be made"));
            finish(SessionOutcome::Failed, 2);
            return;
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), certificateStore->path());
        client->setProcessEnvironment(environment);
    }
    QString problem;
    if (!LauncherPlatform::prepareClient(*client, privateFolder, problem)) {
        report(problem);
        finish(SessionOutcome::Failed, 2);
        return;
    }
    connect(client, &QProcess::finished, this, &RemoteSession::onClientFinished);
    connect(client, &QProcess::errorOccurred, this, &RemoteSession::onClientErrorOccurred);
    connect(client, &QProcess::readyReadStandardError, this, &RemoteSession::onClientStandardError);
    report(QStringLiteral("starting %1 for %2:%3").arg(QFileInfo(plan.program).fileName(), plan.host).arg(plan.port));
    client->start(QIODevice::ReadWrite);
    if (!client->waitForStarted(30000))
        return;
    if (!plan.standardInput.isEmpty())
        client->write(plan.standardInput);
    plan.standardInput.fill('\0');
    client->closeWriteChannel();
}

void RemoteSession::onStopSignal()
{
    if (stopRequested)
        return;
    stopRequested = true;
    if (messageBox)
        messageBox->done(QMessageBox::Ok);
    if (client && client->state() != QProcess::NotRunning) {
        client->terminate();
        QTimer::singleShot(LauncherPlatform::clientStopMs, this, [this] {
            if (client && client->state() != QProcess::NotRunning)
                client->kill();
        });
        return;
    }
    finish(SessionOutcome::Ended, 0);
}

void RemoteSession::onClientStandardError()
{
    // Only the name of the last error FreeRDP set is passed on: its other
    // lines can carry what the machine sent.
    clientDiagnostics += client->readAllStandardError();
    qsizetype end = 0;
    while ((end = clientDiagnostics.indexOf('\n')) >= 0) {
        const QString name = freeRdpErrorName(clientDiagnostics.left(end));
        if (!name.isEmpty())
            lastClientError = name;
        clientDiagnostics.remove(0, end + 1);
    }
    if (clientDiagnostics.size() > maxDiagnosticLineBytes)
        clientDiagnostics.clear();
}

// Lines are only collected here, since writeReport() has to put the shown message ahead of them.
void RemoteSession::report(const QString &line)
{
    reportLines.append(QStringLiteral("vorel-client: %1\n").arg(line));
}

void RemoteSession::writeReport(const QString &shown)
{
    // The window logs the start of what the launcher wrote: the message the
    // user saw first, then FreeRDP's last error, then the launcher's account.
    QByteArray bytes;
    if (!shown.isEmpty())
        bytes += QStringLiteral("vorel-client: shown: %1\n").arg(shown).toUtf8();
    if (!lastClientError.isEmpty())
        bytes += QStringLiteral("vorel-client: FreeRDP's last error: %1\n").arg(lastClientError).toUtf8();
    for (const QString &line : std::as_const(reportLines))
        bytes += line.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
    reportLines.clear();
    clientDiagnostics.clear();
}

void RemoteSession::onClientErrorOccurred(QProcess::ProcessError error)
{
    // A crash is followed by the finished signal and handled there; a failed start is not, so it
    // must be finished here.
    if (error != QProcess::FailedToStart)
        return;
    report(QStringLiteral("FreeRDP did not start: %1").arg(client->errorString()));
    finish(SessionOutcome::NoClient, 127);
}

void RemoteSession::onClientFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    onClientStandardError();
    report(QStringLiteral("FreeRDP ended with %1 %2")
               .arg(exitStatus == QProcess::NormalExit ? QStringLiteral("exit code") : QStringLiteral("signal"))
               .arg(exitStatus == QProcess::NormalExit ? LauncherPlatform::exitCodeText(exitCode)
                                                       : QString::number(exitCode)));
    SessionOutcome outcome =
        LauncherPlatform::outcomeOfClientExit(exitCode, exitStatus == QProcess::NormalExit, stopRequested);
    // FreeRDP 2 ends alike (exit code 147, last error
    // ERRCONNECT_CONNECT_TRANSPORT_FAILED) when the machine refuses the TCP
    // connection and when its NLA refuses the sign-in: a second connection
    // tells the two apart.
    if (outcome == SessionOutcome::TransportFailed)
        outcome = machineAcceptsConnections() ? SessionOutcome::SignInRefused : SessionOutcome::Unreachable;
    finish(outcome, stopRequested ? 0 : exitCode);
}

bool RemoteSession::machineAcceptsConnections() const
{
    QTcpSocket probe;
    probe.connectToHost(plan.host, quint16(plan.port));
    const bool connected = probe.waitForConnected(probeMs);
    probe.abort();
    return connected;
}

void RemoteSession::finish(SessionOutcome outcome, int exitCode)
{
    if (finished)
        return;
    finished = true;
    privateCopy.reset();
    certificateStore.reset();
    QString key = stopRequested ? QString() : messageKeyOf(outcome);
    if (!key.isEmpty() && outcome == SessionOutcome::NoClient)
        key = LauncherPlatform::noClientMessageKey();
    if (key.isEmpty()) {
        writeReport(QString());
        QCoreApplication::exit(exitCode);
        return;
    }
    const QString text = ClientTexts::lookup(language, key);
    writeReport(text);
    auto *box = new QMessageBox(QMessageBox::Warning, ClientTexts::lookup(language, QStringLiteral("rdp_title")), text,
                                QMessageBox::Ok);
    box->setObjectName(QStringLiteral("messageBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    messageBox = box;
    connect(box, &QDialog::finished, this, [exitCode] { QCoreApplication::exit(exitCode); });
    box->show();
}

bool RemoteSession::writePrivateCopy(const QString &text)
{
    privateFolder = LauncherPlatform::makePrivateFolder();
    if (privateFolder.isEmpty())
        return false;
    removeStaleCopies(privateFolder);
    // FreeRDP reads its first argument as an RDP file only by the ".rdp" end.
    privateCopy = std::make_unique<QTemporaryFile>(
        QStringLiteral("%1/session-%2-XXXXXX.rdp").arg(privateFolder).arg(QCoreApplication::applicationPid()));
    if (!privateCopy->open()) {
        privateCopy.reset();
        return false;
    }
    privateCopy->setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    const QByteArray bytes = text.toUtf8();
    const bool written = privateCopy->write(bytes) == bytes.size() && privateCopy->flush();
    privateCopy->close();
    return written;
}

void RemoteSession::removeStaleCopies(const QString &folder) const
{
    static const QRegularExpression name(QStringLiteral("^session-([0-9]+)-[A-Za-z0-9]+\\.rdp$"));
    const QStringList files = QDir(folder).entryList({QStringLiteral("session-*.rdp")}, QDir::Files);
    for (const QString &file : files) {
        const QRegularExpressionMatch match = name.match(file);
        if (!match.hasMatch())
            continue;
        if (!LauncherPlatform::processMayRun(match.captured(1).toLongLong()))
            QFile::remove(folder + QLatin1Char('/') + file);
    }
}

bool RemoteSession::removePasswordLines(const QString &path, const QByteArray &read)
{
    std::optional<QByteArray> bytes = withoutPasswordLines(read);
    if (!bytes)
        return true;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    const bool written = file.write(*bytes) == bytes->size();
    bytes->fill('\0');
    if (!written)
        return false;
    // A later Connect may have stored its own file meanwhile: that one stays
    // (the new file is discarded without a commit).
    QFile current(path);
    if (!current.open(QIODevice::ReadOnly) || current.read(maxRdpFileBytes + 1) != read)
        return true;
    return file.commit();
}
