#include "app/loginwindow.h"

#include "app/logging.h"
#include "session/api.h"
#include "vms/statusdisplay.h"

#include <QJsonDocument>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QPushButton>

#include <memory>

void LoginWindow::fetchVmStatus(const QString &vmId)
{
    if (authToken.isEmpty())
        return;

    const QNetworkRequest request =
        makeApiRequest(buildApiUrl(QStringLiteral("api/v1/vm/") + vmId + QStringLiteral("/currentstatus")),
                       ApiHeader::Bearer, authToken);
    vmStatusBuffers[vmId].clear();
    QNetworkReply *reply = networkManager->get(request);
    // Each status query gathers its own body: two queries for one machine
    // (a quick second list, or a duplicate id) never mix.
    auto body = std::make_shared<QByteArray>();
    connect(reply, &QNetworkReply::readyRead, this, [reply, body] { body->append(reply->readAll()); });
    const QString id = vmId;
    connect(reply, &QNetworkReply::finished, this, [this, reply, body, id] {
        vmStatusBuffers[id] = *body;
        onVmStatusReply(reply, id);
    });
}

void LoginWindow::onVmStatusReply(QNetworkReply *reply, QString vmId)
{
    const QByteArray body = vmStatusBuffers.value(vmId);
    const ReplyCheck check = checkReply(reply, ReplyGuard{true, &body});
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
    badge->setText(translate(display.key));
    badge->setStyleSheet(updatedBadgeStyle(display.colour));
    fetchVmSnapshot(vmId);
}

void LoginWindow::fetchVmSnapshot(QString vmId)
{
    if (authToken.isEmpty())
        return;

    const QNetworkRequest request =
        makeApiRequest(buildApiUrl(QStringLiteral("api/v1/vm/") + vmId + QStringLiteral("/hasmilestone")),
                       ApiHeader::Bearer, authToken);
    QNetworkReply *reply = networkManager->get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply, vmId] { onVmSnapshotReply(reply, vmId); });
}

void LoginWindow::onVmSnapshotReply(QNetworkReply *reply, QString vmId)
{
    reply->deleteLater();
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 401) {
        handleTokenExpired();
        return;
    }
    QPushButton *restore = vmRestoreButtons.value(vmId);
    if (!restore)
        return;
    if (reply->error() != QNetworkReply::NoError) {
        qCDebug(lcVdi).noquote() << "onVmSnapshotReply: error =" << networkErrorName(reply->error())
                                 << reply->errorString();
        restore->hide();
        return;
    }

    const QByteArray body = reply->readAll();
    qCDebug(lcVdi).noquote() << "onVmSnapshotReply: responseData =" << body;
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (document.isNull() || !document.isObject()) {
        qCDebug(lcVdi) << "onVmSnapshotReply: invalid JSON response";
        restore->hide();
        return;
    }
    const QJsonObject object = document.object();
    qCDebug(lcVdi).noquote() << "onVmSnapshotReply: json =" << QJsonDocument(object).toJson(QJsonDocument::Compact);
    restore->setVisible(envelopeSucceeded(object));
}
