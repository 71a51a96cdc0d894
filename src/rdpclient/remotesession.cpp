#include "rdpclient/remotesession.h"

#include "i18n/clienttexts.h"
#include "rdpclient/rdpcopy.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSettings>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The stored RDP file is small; anything larger is not one.
constexpr qint64 maxRdpFileBytes = qint64{1024} * 1024;
// The window waits 3 s for the launcher to end after its terminate request,
// then kills it: FreeRDP gets 2 s to end by itself.
constexpr int clientStopMs = 2000;
constexpr int probeMs = 2000;
// What of FreeRDP's own diagnostics is passed on to the window's log.
constexpr qint64 maxForwardedBytes = qint64{64} * 1024;

int stopPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(stopPipe[1], &byte, 1);
}

// FreeRDP 2's X11 client, or where only FreeRDP 3 is installed its X11 or
// SDL client: all take the same options used here.
QString findFreeRdp()
{
    for (const char *name : {"xfreerdp", "xfreerdp3", "sdl-freerdp3"}) {
        QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!path.isEmpty())
            return path;
    }
    return QString();
}

QString privateFolder()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (base.isEmpty())
        base = QDir::tempPath();
    return base + QStringLiteral("/vdi-client-rdp-%1").arg(::getuid());
}

} // namespace

RemoteSession::RemoteSession(const QStringList &arguments, QObject *parent) : QObject(parent), arguments(arguments)
{
    if (stopPipe[0] >= 0) {
        stopNotifier = new QSocketNotifier(stopPipe[0], QSocketNotifier::Read, this);
        connect(stopNotifier, &QSocketNotifier::activated, this, &RemoteSession::onStopSignal);
    }
}

RemoteSession::~RemoteSession()
{
    password.fill(QLatin1Char('\0'));
    options.password.fill(QLatin1Char('\0'));
}

void RemoteSession::watchStopSignals()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, stopPipe) != 0)
        return;
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaction(signal, &action, nullptr);
}

void RemoteSession::start()
{
    QSettings settings(QStringLiteral("VDIClient"), QStringLiteral("Login"));
    language = settings.value(QStringLiteral("language")).toString();
    const bool strict =
        settings.value(QStringLiteral("remoteDesktopCertificates")).toString().compare(QLatin1String("strict")) == 0;

    options = readServerOptions(arguments, [](const QString &path) { return QFileInfo(path).isFile(); });
    arguments.clear();
    for (const QString &name : std::as_const(options.dropped))
        report(QStringLiteral("left out the argument %1").arg(name));

    const QString program = findFreeRdp();
    if (program.isEmpty()) {
        report(QStringLiteral("no FreeRDP client (xfreerdp, xfreerdp3 or sdl-freerdp3) on the PATH"));
        finish(SessionOutcome::NoClient, 127);
        return;
    }

    RdpCopy copy;
    if (!options.rdpFile.isEmpty()) {
        QFile file(options.rdpFile);
        if (!file.open(QIODevice::ReadOnly) || file.size() > maxRdpFileBytes) {
            report(QStringLiteral("the RDP file cannot be read or is too large"));
            finish(SessionOutcome::Failed, 2);
            return;
        }
        copy = cleanRdpText(decodeRdpText(file.read(maxRdpFileBytes)));
        for (const QString &key : std::as_const(copy.dropped))
            report(QStringLiteral("left out the RDP file's %1").arg(key));
    }
    host = options.host.isEmpty() ? copy.host : options.host;
    if (options.port)
        port = options.port;
    else if (copy.port)
        port = copy.port;
    if (host.isEmpty()) {
        report(QStringLiteral("neither the RDP file nor the arguments name a machine"));
        finish(SessionOutcome::Failed, 2);
        return;
    }
    password = options.hasPassword ? options.password : copy.password;
    const bool hasPassword = options.hasPassword || copy.hasPassword;
    const bool hasUser = !options.user.isEmpty() || !copy.user.isEmpty();
    options.password.fill(QLatin1Char('\0'));
    copy.password.fill(QLatin1Char('\0'));

    if (!writePrivateCopy(copy.text.isEmpty() ? QStringLiteral("full address:s:%1\r\n").arg(host) : copy.text)) {
        report(QStringLiteral("the private copy of the RDP file cannot be written"));
        finish(SessionOutcome::Failed, 2);
        return;
    }

    QStringList clientArguments{privateCopy->fileName()};
    clientArguments += options.arguments;
    clientArguments << tlsFloorOption(program);
    if (strict) {
        if (!options.fingerprint.isEmpty())
            report(QStringLiteral("left out the server's certificate fingerprint: strict certificate checks are on"));
        clientArguments << QStringLiteral("/cert:deny");
    } else if (!options.fingerprint.isEmpty()) {
        // In this order: a later /cert:deny drops the accepted fingerprint.
        clientArguments << QStringLiteral("/cert:deny") << QStringLiteral("/cert:fingerprint:") + options.fingerprint;
    } else {
        clientArguments << QStringLiteral("/cert:tofu");
    }
    // Every prompt reads the standard input, which holds the password alone
    // and then ends: a further question (a certificate, another user) fails
    // instead of waiting for an answer nobody can give.
    clientArguments << QStringLiteral("/from-stdin") << QStringLiteral("/log-level:WARN")
                    << QStringLiteral("/log-filters:com.freerdp.utils:OFF");

    client = new QProcess(this);
    client->setProgram(program);
    client->setArguments(clientArguments);
    client->setStandardOutputFile(QProcess::nullDevice());
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    // The session ends with the launcher, even when the launcher is killed.
    client->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
#endif
    connect(client, &QProcess::finished, this, &RemoteSession::onClientFinished);
    connect(client, &QProcess::errorOccurred, this, &RemoteSession::onClientErrorOccurred);
    connect(client, &QProcess::readyReadStandardError, this, &RemoteSession::onClientStandardError);
    report(QStringLiteral("starting %1 for %2:%3").arg(QFileInfo(program).fileName(), host).arg(port));
    client->start(QIODevice::ReadWrite);
    if (!client->waitForStarted(30000))
        return;
    // FreeRDP asks for the user first when it knows none: the password would
    // become the user name, so it is given only with a user.
    if (hasPassword && hasUser) {
        QByteArray line = password.toUtf8() + '\n';
        client->write(line);
        line.fill('\0');
    }
    password.fill(QLatin1Char('\0'));
    client->closeWriteChannel();
}

void RemoteSession::onStopSignal()
{
    char bytes[16];
    [[maybe_unused]] const ssize_t got = ::read(stopPipe[0], bytes, sizeof bytes);
    stopRequested = true;
    if (messageBox)
        messageBox->done(QMessageBox::Ok);
    if (client && client->state() != QProcess::NotRunning) {
        client->terminate();
        QTimer::singleShot(clientStopMs, this, [this] {
            if (client && client->state() != QProcess::NotRunning)
                client->kill();
        });
        return;
    }
    finish(SessionOutcome::Ended, 0);
}

void RemoteSession::onClientStandardError()
{
    const QByteArray bytes = client->readAllStandardError();
    if (clientDiagnostics.size() < maxForwardedBytes)
        clientDiagnostics += bytes.left(maxForwardedBytes - clientDiagnostics.size());
}

void RemoteSession::report(const QString &line)
{
    reportLines.append(QStringLiteral("vorel-client: %1\n").arg(line));
}

void RemoteSession::writeReport(const QString &shown)
{
    // The window logs the start of what the launcher wrote: the message the
    // user saw first, then the launcher's account, then FreeRDP's own.
    QByteArray bytes;
    if (!shown.isEmpty())
        bytes += QStringLiteral("vorel-client: shown: %1\n").arg(shown).toUtf8();
    for (const QString &line : std::as_const(reportLines))
        bytes += line.toUtf8();
    bytes += clientDiagnostics;
    if (clientDiagnostics.size() >= maxForwardedBytes)
        bytes += "\nvorel-client: FreeRDP's further diagnostics are left out\n";
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
    reportLines.clear();
    clientDiagnostics.clear();
}

void RemoteSession::onClientErrorOccurred(QProcess::ProcessError error)
{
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
               .arg(exitCode));
    SessionOutcome outcome = outcomeOfExit(exitCode, exitStatus == QProcess::NormalExit, stopRequested);
    if (outcome == SessionOutcome::TransportFailed)
        outcome = machineAcceptsConnections() ? SessionOutcome::SignInRefused : SessionOutcome::Unreachable;
    finish(outcome, stopRequested ? 0 : exitCode);
}

bool RemoteSession::machineAcceptsConnections() const
{
    QTcpSocket probe;
    probe.connectToHost(host, quint16(port));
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
    const QString key = stopRequested ? QString() : messageKeyOf(outcome);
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
    const QString folder = privateFolder();
    if (!QDir().mkpath(folder) ||
        !QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return false;
    removeStaleCopies(folder);
    // FreeRDP reads its first argument as an RDP file only by the ".rdp" end.
    privateCopy = std::make_unique<QTemporaryFile>(
        QStringLiteral("%1/session-%2-XXXXXX.rdp").arg(folder).arg(QCoreApplication::applicationPid()));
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
        const pid_t pid = pid_t(match.captured(1).toLongLong());
        if (pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH)
            QFile::remove(folder + QLatin1Char('/') + file);
    }
}
