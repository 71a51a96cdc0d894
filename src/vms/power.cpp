#include "app/loginwindow.h"

#include "app/logging.h"
#include "session/api.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <utility>

namespace {

// The debug lines shared by the Shutdown, Restart and Restore replies, each
// beginning with the slot's own name. Returns true when the envelope says
// success.
bool logPowerReply(const char *slot, QNetworkReply *reply, const ReplyCheck &check)
{
    const QString name = QLatin1String(slot);
    switch (check.outcome) {
    case ReplyCheck::Ended:
    case ReplyCheck::Expired:
        return false;
    case ReplyCheck::NetworkError:
        qCDebug(lcVms).noquote() << name + QLatin1String(": error =") << networkErrorName(reply->error())
                                 << logText(reply->errorString());
        return false;
    case ReplyCheck::BadResponse:
        qCDebug(lcVms).noquote() << name + QLatin1String(": responseData =") << logText(check.body);
        qCDebug(lcVms).noquote() << name + QLatin1String(": invalid JSON response");
        return false;
    case ReplyCheck::Failed:
    case ReplyCheck::Succeeded:
        qCDebug(lcVms).noquote() << name + QLatin1String(": responseData =") << logText(check.body);
        qCDebug(lcVms).noquote() << name + QLatin1String(": json =")
                                 << logText(QJsonDocument(check.object).toJson(QJsonDocument::Compact));
        return check.ok();
    }
    return false;
}

} // namespace

void LoginWindow::onVmStartClicked(QString vmId)
{
    if (authToken.isEmpty())
        return;
    if (QPushButton *button = vmStartButtons.value(vmId))
        button->setEnabled(false);

    const QNetworkRequest request = makeApiRequest(
        buildApiUrl(QStringLiteral("api/v1/vm/") + vmId + QStringLiteral("/start")), ApiHeader::Bearer, authToken);
    vmStartBuffers[vmId].clear();
    QNetworkReply *reply = sendApiRequest(networkManager, this, RequestKind::VmStart, HttpVerb::Post, request);

    auto *guard = new QTimer(this);
    guard->setSingleShot(true);
    guard->setInterval(5000);

    const QPointer<QNetworkReply> pending(reply);
    connect(guard, &QTimer::timeout, this, [this, pending, guard, vmId] {
        // Aborting finishes the reply at once, which runs the finish action
        // and onVmStartReply before the button is enabled here.
        if (pending && pending->isRunning())
            pending->abort();
        if (QPushButton *button = vmStartButtons.value(vmId))
            button->setEnabled(true);
        guard->deleteLater();
    });
    // Each reply gathers its own body, so a second start of the same machine
    // id (a duplicate card) cannot mix its bytes into this one's.
    connect(reply, &QNetworkReply::finished, this, [this, reply, guard, vmId] {
        guard->stop();
        guard->deleteLater();
        vmStartBuffers[vmId] = takeReplyBody(reply);
        onVmStartReply(reply, vmId);
    });
    guard->start();
}

void LoginWindow::onVmStartReply(QNetworkReply *reply, QString vmId)
{
    const QByteArray body = std::exchange(vmStartBuffers[vmId], QByteArray());
    const ReplyCheck check = checkReply(this, reply, ReplyCheckOptions{true, &body});
    if (check.outcome == ReplyCheck::Ended)
        return;
    if (check.outcome == ReplyCheck::Expired) {
        handleTokenExpired();
        return;
    }
    if (check.ok()) {
        updateVmCardStatus(vmId, QStringLiteral("running"));
        return;
    }
    if (QPushButton *button = vmStartButtons.value(vmId))
        button->setEnabled(true);
}

void LoginWindow::onVmStopClicked(QString vmId)
{
    const QNetworkRequest request = makeApiRequest(buildApiUrl(QStringLiteral("/api/v1/vm/%1/shutdown").arg(vmId)),
                                                   ApiHeader::JsonContentType | ApiHeader::Bearer, authToken);
    QNetworkReply *reply = sendApiRequest(networkManager, this, RequestKind::VmPower, HttpVerb::Post, request);
    connect(reply, &QNetworkReply::finished, this, [this, reply, vmId] { onVmStopReply(reply, vmId); });
}

void LoginWindow::onVmRestartClicked(QString vmId)
{
    const QNetworkRequest request = makeApiRequest(buildApiUrl(QStringLiteral("/api/v1/vm/%1/restart").arg(vmId)),
                                                   ApiHeader::JsonContentType | ApiHeader::Bearer, authToken);
    QNetworkReply *reply = sendApiRequest(networkManager, this, RequestKind::VmPower, HttpVerb::Post, request);
    connect(reply, &QNetworkReply::finished, this, [this, reply, vmId] { onQVmRestartReply(reply, vmId); });
}

void LoginWindow::onVmRestoreClicked(QString vmId)
{
    const QNetworkRequest request = makeApiRequest(buildApiUrl(QStringLiteral("/api/v1/vm/%1/rollback").arg(vmId)),
                                                   ApiHeader::JsonContentType | ApiHeader::Bearer, authToken);
    QNetworkReply *reply = sendApiRequest(networkManager, this, RequestKind::VmPower, HttpVerb::Post, request);
    connect(reply, &QNetworkReply::finished, this, [this, reply, vmId] { onVmRestoreReply(reply, vmId); });
}

void LoginWindow::onVmStopReply(QNetworkReply *reply, QString vmId)
{
    const ReplyCheck check = checkReply(this, reply);
    if (check.outcome == ReplyCheck::Expired) {
        handleTokenExpired();
        return;
    }
    if (logPowerReply("onVmStopReply", reply, check))
        updateVmCardStatus(vmId, QStringLiteral("stopped"));
}

void LoginWindow::onQVmRestartReply(QNetworkReply *reply, QString vmId)
{
    Q_UNUSED(vmId);
    const ReplyCheck check = checkReply(this, reply);
    if (check.outcome == ReplyCheck::Expired) {
        handleTokenExpired();
        return;
    }
    // A restart changes nothing on the card; its outcome is only logged.
    logPowerReply("onQVmRestartReply", reply, check);
    if (check.outcome == ReplyCheck::Succeeded)
        qCDebug(lcVms) << "onQVmRestartReply: restart success";
    else if (check.outcome == ReplyCheck::Failed)
        qCDebug(lcVms) << "onQVmRestartReply: restart failed";
}

void LoginWindow::onVmRestoreReply(QNetworkReply *reply, QString vmId)
{
    const ReplyCheck check = checkReply(this, reply);
    if (check.outcome == ReplyCheck::Expired) {
        handleTokenExpired();
        return;
    }
    if (logPowerReply("onVmRestoreReply", reply, check))
        updateVmCardStatus(vmId, QStringLiteral("stopped"));
}
