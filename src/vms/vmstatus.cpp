#include "app/loginwindow.h"

#include "app/logging.h"
#include "common/serveraddress.h"
#include "session/api.h"
#include "session/session.h"
#include "vms/cardaccessibility.h"
#include "vms/cardstyle.h"
#include "vms/statusdisplay.h"
#include "vms/vmlistbuilder.h"

#include <QFrame>
#include <QJsonDocument>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QPushButton>

#include <utility>

void LoginWindow::fetchVmStatus(const QString &vmId)
{
    if (authToken.isEmpty())
        return;

    // Sent when fewer of the cards' queries are under way, with the token
    // of the list's session (a query of an ended session is dropped).
    VmListBuilder::of(vmListContainer)->query(VmListBuilder::QueryOrder::Last, [this, vmId]() -> QNetworkReply * {
        if (authToken.isEmpty())
            return nullptr;
        const QNetworkRequest request = makeApiRequest(buildApiUrl(machinePath(vmId, QLatin1String("currentstatus"))),
                                                       ApiHeader::Bearer, authToken);
        vmStatusBuffers[vmId].clear();
        QNetworkReply *reply = sendApiRequest(networkManager, this, RequestKind::VmStatus, HttpVerb::Get, request);
        connect(reply, &QNetworkReply::finished, this, [this, reply, vmId] {
            vmStatusBuffers[vmId] = takeReplyBody(reply);
            onVmStatusReply(reply, vmId);
        });
        return reply;
    });
}

void LoginWindow::onVmStatusReply(QNetworkReply *reply, QString vmId)
{
    // The table keeps the machine's key, not the body once it is read.
    const QByteArray body = std::exchange(vmStatusBuffers[vmId], QByteArray());
    ReplyCheckOptions options;
    options.buffer = &body;
    const ReplyCheck check = checkReply(this, reply, options);
    if (check.outcome == ReplyCheck::Expired) {
        handleTokenExpired();
        return;
    }
    if (!check.ok())
        return;
    const QString status =
        check.object.value(QLatin1String("data")).toObject().value(QLatin1String("status")).toString();
    updateVmCardStatus(vmId, status);
}

void LoginWindow::updateVmCardStatus(const QString &vmId, const QString &status)
{
    QLabel *badge = vmStatusLabels.value(vmId);
    if (!badge)
        return;
    const StatusDisplay display = statusDisplayFor(status);
    // The badge changes now; the page is laid out with the next frame.
    VmListBuilder::of(vmListContainer)->deferLayout(badge);
    // The look first: setting the text then measures the badge in it.
    CardStyle::setBadgeLook(badge, display.key);
    badge->setText(translate(display.key));
    CardAccessibility::setStatus(qobject_cast<QFrame *>(badge->parentWidget()), badge->text());
    fetchVmSnapshot(vmId);
}

void LoginWindow::fetchVmSnapshot(QString vmId)
{
    if (authToken.isEmpty())
        return;

    // The card's second query goes before the first query of cards still
    // waiting, so cards are finished one after the other.
    VmListBuilder::of(vmListContainer)->query(VmListBuilder::QueryOrder::Next, [this, vmId]() -> QNetworkReply * {
        if (authToken.isEmpty())
            return nullptr;
        const QNetworkRequest request =
            makeApiRequest(buildApiUrl(machinePath(vmId, QLatin1String("hasmilestone"))), ApiHeader::Bearer, authToken);
        QNetworkReply *reply = sendApiRequest(networkManager, this, RequestKind::VmSnapshot, HttpVerb::Get, request);
        connect(reply, &QNetworkReply::finished, this, [this, reply, vmId] { onVmSnapshotReply(reply, vmId); });
        return reply;
    });
}

void LoginWindow::onVmSnapshotReply(QNetworkReply *reply, QString vmId)
{
    const ReplyCheck check = checkReply(this, reply);
    if (check.outcome == ReplyCheck::Ended)
        return;
    if (check.outcome == ReplyCheck::Expired) {
        handleTokenExpired();
        return;
    }
    QPushButton *restore = vmRestoreButtons.value(vmId);
    if (!restore)
        return;
    // Showing or hiding the button lays out the page with the next frame.
    VmListBuilder::of(vmListContainer)->deferLayout(restore);
    if (check.outcome == ReplyCheck::NetworkError) {
        qCDebug(lcVms).noquote() << "onVmSnapshotReply: error =" << networkErrorName(reply->error())
                                 << logText(reply->errorString());
        restore->hide();
        return;
    }

    qCDebug(lcVms).noquote() << "onVmSnapshotReply: responseData =" << logText(check.body);
    if (check.outcome == ReplyCheck::BadResponse) {
        qCDebug(lcVms) << "onVmSnapshotReply: invalid JSON response";
        restore->hide();
        return;
    }
    qCDebug(lcVms).noquote() << "onVmSnapshotReply: json ="
                             << logText(QJsonDocument(check.object).toJson(QJsonDocument::Compact));
    restore->setVisible(check.ok());
}
