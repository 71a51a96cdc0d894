/*
 * Fetches a machine's RDP file, stores it in the user's application data and then asks the server
 * for the machine's login, whose reply starts the client in onVmLoginReply. A Connect click begins
 * a numbered chain, and that number is tagged onto both the RDP request and the login request that
 * follows it. Each reply passes checkConnectReply before anything else is done with it, so a chain
 * that was overtaken, or whose session is over, stops there without touching the shared file. The
 * login request is sent only after saveRdpFile reports Saved, since the client is started on that
 * stored file.
 */
#include "launch/rdpfile.h"

#include "app/loginwindow.h"

#include "app/logging.h"
#include "app/messagebox.h"
#include "common/serveraddress.h"
#include "launch/connectsequence.h"
#include "session/api.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QSaveFile>
#include <QStandardPaths>

// Only names the directory and does not create it; onVmRdpFileReply does that before it saves.
QString rdpFileDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
}

// Both the slot that writes the file and onVmLoginReply, which puts the path into the client's
// arguments, build the path here, so the two cannot drift apart.
QString rdpFilePathIn(const QString &directory)
{
    return QDir(directory).filePath(QStringLiteral("template.rdp"));
}

RdpFileSave saveRdpFile(const QString &path, const QByteArray &data)
{
    RdpFileSave result;
    // QSaveFile writes to a temporary file and leaves the one at path alone until commit(), so
    // each return before that keeps the old content.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        result.outcome = RdpFileSave::OpenFailed;
        return result;
    }
    // The new file takes the permissions of the one it replaces, or the
    // umask's; restrict it before anything is written into it.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        file.cancelWriting();
        result.outcome = RdpFileSave::PermissionFailed;
        return result;
    }
    result.written = file.write(data);
    // write() gives -1 on error, so this one comparison catches an outright failure as well as a
    // short count.
    if (result.written != data.size()) {
        file.cancelWriting();
        result.outcome = RdpFileSave::ShortWrite;
        return result;
    }
    if (!file.flush()) {
        file.cancelWriting();
        result.outcome = RdpFileSave::FlushFailed;
        return result;
    }
    if (!file.commit()) {
        result.outcome = RdpFileSave::CommitFailed;
        return result;
    }
    // Looked up only after the commit, so it describes the file now at path, not the temporary
    // one.
    const QFileInfo info(path);
    if (!info.exists()) {
        result.outcome = RdpFileSave::Missing;
        return result;
    }
    result.sizeOnDisk = info.size();
    // For 1200 bytes of data, 1200 on disk gives Saved and 1100 gives SizeMismatch, with
    // sizeOnDisk kept for the log.
    result.outcome = result.sizeOnDisk == data.size() ? RdpFileSave::Saved : RdpFileSave::SizeMismatch;
    return result;
}

void LoginWindow::onVmConnectClicked(QString vmId)
{
    qCDebug(lcLaunch) << "onVmConnectClicked: vmId =" << vmId;
    // Begun before the request goes out, so replies still under way from an earlier click are
    // stale from this moment.
    const quint64 chain = ConnectSequence::of(this)->begin();

    const QString url = buildApiUrl(machinePath(vmId, QLatin1String("rdp")));
    qCDebug(lcLaunch) << "onVmConnectClicked: url =" << url;

    QNetworkReply *reply = sendApiRequest(networkManager, this, RequestKind::RdpFile, HttpVerb::Get,
                                          makeApiRequest(url, ApiHeader::Bearer, authToken));
    // The number has to be on the reply before its finished handler runs, because
    // checkConnectReply reads it there.
    ConnectSequence::tag(reply, chain);
    connect(reply, &QNetworkReply::finished, this, [this, reply, vmId] { onVmRdpFileReply(reply, vmId); });
}

// True means only that the chain may go on, not that the request succeeded: the caller still has
// to handle the failure outcomes left in check. On false there is nothing more for the caller to
// do or show.
bool LoginWindow::checkConnectReply(QNetworkReply *reply, const ReplyCheckOptions &options, const char *slot,
                                    const QString &vmId, ReplyCheck &check)
{
    check = checkReply(this, reply, options);
    qCDebug(lcLaunch).nospace() << slot << ": vmId = " << vmId;

    // The user has left the session this Connect belongs to: no file is
    // stored and no client starts for it.
    if (check.outcome == ReplyCheck::Ended) {
        qCDebug(lcLaunch).nospace() << slot << ": session ended, vmId = " << vmId;
        return false;
    }

    // An expired token ends the session, whichever Connect learns of it.
    if (check.outcome == ReplyCheck::Expired) {
        handleTokenExpired();
        return false;
    }

    // Only the newest Connect may go on: an older chain would touch the one
    // RDP file a later Connect owns, or start a client on another machine's.
    if (ConnectSequence::of(this)->superseded(reply)) {
        qCDebug(lcLaunch).nospace() << slot << ": superseded by a later connect, vmId = " << vmId;
        return false;
    }
    return true;
}

void LoginWindow::showConnectFailure(QNetworkReply *reply)
{
    warnAfterReply(this, reply, translate(QStringLiteral("connect")), translate(QStringLiteral("connect_failed")));
}

void LoginWindow::onVmRdpFileReply(QNetworkReply *reply, QString vmId)
{
    // The RDP file is the body as it is, not JSON.
    ReplyCheckOptions options;
    options.json = false;
    ReplyCheck check;
    if (!checkConnectReply(reply, options, "onVmRdpFileReply", vmId, check))
        return;

    if (check.outcome == ReplyCheck::NetworkError) {
        qCDebug(lcLaunch) << "onVmRdpFileReply: error =" << reply->error() << logText(reply->errorString());
        showConnectFailure(reply);
        return;
    }

    const QByteArray &rdpData = check.body;
    qCDebug(lcLaunch) << "onVmRdpFileReply: rdpData.size() =" << rdpData.size();

    const QString appLocalAppData = rdpFileDirectory();
    qCDebug(lcLaunch) << "onVmRdpFileReply: appLocalAppData =" << appLocalAppData;
    if (!QDir(appLocalAppData).exists()) {
        qCDebug(lcLaunch) << "onVmRdpFileReply: creating app data directory";
        // The result is not looked at here: if the directory cannot be made, saveRdpFile fails to
        // open its file and reports OpenFailed.
        QDir().mkpath(appLocalAppData);
    }

    const QString rdpFilePath = rdpFilePathIn(appLocalAppData);
    qCDebug(lcLaunch) << "onVmRdpFileReply: rdpFilePath =" << rdpFilePath;

    const RdpFileSave saved = saveRdpFile(rdpFilePath, rdpData);
    // The switch only logs the reason; the test after it handles all failures alike.
    switch (saved.outcome) {
    case RdpFileSave::Saved:
        break;
    case RdpFileSave::OpenFailed:
        qCDebug(lcLaunch) << "onVmRdpFileReply: failed to open file for writing";
        break;
    case RdpFileSave::PermissionFailed:
        qCDebug(lcLaunch) << "onVmRdpFileReply: failed to restrict file permissions";
        break;
    case RdpFileSave::ShortWrite:
        qCDebug(lcLaunch) << "onVmRdpFileReply: failed to write all data, written =" << saved.written
                          << "expected =" << rdpData.size();
        break;
    case RdpFileSave::FlushFailed:
        qCDebug(lcLaunch) << "onVmRdpFileReply: failed to flush file";
        break;
    case RdpFileSave::CommitFailed:
        qCDebug(lcLaunch) << "onVmRdpFileReply: failed to commit file";
        break;
    case RdpFileSave::Missing:
        qCDebug(lcLaunch) << "onVmRdpFileReply: file does not exist after writing";
        break;
    case RdpFileSave::SizeMismatch:
        qCDebug(lcLaunch) << "onVmRdpFileReply: file size mismatch, actual =" << saved.sizeOnDisk
                          << "expected =" << rdpData.size();
        break;
    }
    if (saved.outcome != RdpFileSave::Saved) {
        showConnectFailure(reply);
        return;
    }
    qCDebug(lcLaunch) << "onVmRdpFileReply: file saved successfully";

    const QString loginUrl = buildApiUrl(machinePath(vmId, QLatin1String("login")));
    qCDebug(lcLaunch) << "onVmRdpFileReply: login url =" << loginUrl;
    QNetworkReply *loginReply =
        sendApiRequest(networkManager, this, RequestKind::MachineLogin, HttpVerb::Get,
                       makeApiRequest(loginUrl, ApiHeader::Bearer | ApiHeader::RawJsonContentType, authToken));
    // Passes on the number of this chain instead of beginning a new one, so a Connect clicked
    // while the login request is under way supersedes this reply too and no client starts for it.
    ConnectSequence::tag(loginReply, ConnectSequence::chainOf(reply));
    connect(loginReply, &QNetworkReply::finished, this, [this, loginReply, vmId] { onVmLoginReply(loginReply, vmId); });
}
