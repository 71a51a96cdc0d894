#ifndef VDI_RDPCLIENT_REMOTESESSION_H
#define VDI_RDPCLIENT_REMOTESESSION_H

#include "rdpclient/outcome.h"
#include "rdpclient/sessionplan.h"

#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <memory>

class QMessageBox;

// One remote-desktop session: the private copy of the RDP file, the FreeRDP
// client with the password on its standard input, the terminate request
// passed on, and the message box when the session could not be opened.
//
// The private copy lies in a folder of the user's own (Linux: in the runtime
// folder, mode 0700, the file 0600; Windows: in the local application data,
// with an access list that names the user alone), and is removed when the
// session ends; copies left by a launcher that was killed are removed by the
// next one.
//
// Certificates: a fingerprint the server names is pinned; otherwise FreeRDP
// trusts a machine's certificate on first use and refuses a changed one. With
// "remoteDesktopCertificates=strict" in the client's settings every
// certificate must be issued by an authority the system (or SSL_CERT_FILE)
// trusts, for the machine's name, and a server's fingerprint is not used.
class RemoteSession : public QObject
{
    Q_OBJECT

public:
    explicit RemoteSession(const QStringList &arguments, QObject *parent = nullptr);
    ~RemoteSession() override;

    // Call first: the toolkit's own messages stay off the standard error.
    static void silenceToolkitMessages();

    // Reads what the session needs (the settings, the window's hand-over,
    // the arguments, the stored RDP file), plans it and runs the plan.
    void start();

private:
    // Writes the private copy and starts FreeRDP as the plan says.
    void run();
    void onStopSignal();
    void onClientFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void onClientErrorOccurred(QProcess::ProcessError error);
    void onClientStandardError();
    void finish(SessionOutcome outcome, int exitCode);
    // The launcher's account of the session goes to standard error (which
    // the window logs) when the session ends, with the message shown first.
    void report(const QString &line);
    void writeReport(const QString &shown);
    bool machineAcceptsConnections() const;
    bool writePrivateCopy(const QString &text);
    void removeStaleCopies(const QString &folder) const;
    // Rewrites the stored RDP file without its password lines, unless it
    // holds none or no longer holds what was read.
    static bool removePasswordLines(const QString &path, const QByteArray &read);

    QStringList arguments;
    SessionPlan plan;
    QString language;
    QPointer<QProcess> client;
    std::unique_ptr<QTemporaryFile> privateCopy;
    std::unique_ptr<QTemporaryDir> certificateStore;
    QString privateFolder;
    QPointer<QMessageBox> messageBox;
    QStringList reportLines;
    QByteArray clientDiagnostics;
    QString lastClientError;
    bool stopRequested = false;
    bool finished = false;
};

#endif // VDI_RDPCLIENT_REMOTESESSION_H
