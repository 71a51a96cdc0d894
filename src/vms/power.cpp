#include "app/loginwindow.h"

#include "app/announcer.h"
#include "app/logging.h"
#include "common/serveraddress.h"
#include "session/api.h"
#include "session/session.h"
#include "vms/cardaccessibility.h"

#include <QJsonDocument>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <utility>

namespace {

// What tells the three power operations apart: the last segment of the
// request's path, the reply slot whose name begins its debug lines, and the
// status the card shows once the server has done it (none for a restart,
// which changes nothing on the card).
struct PowerStep {
    QLatin1String action;
    const char *slot;
    QLatin1String statusAfter;
    // The key of the operation's button, which names it when it fails.
    const char *buttonKey;
};

PowerStep powerStep(PowerOperation operation)
{
    switch (operation) {
    case PowerOperation::Shutdown:
        return {QLatin1String("shutdown"), "onVmStopReply", QLatin1String("stopped"), "stop"};
    case PowerOperation::Restart:
        return {QLatin1String("restart"), "onQVmRestartReply", QLatin1String(), "restart"};
    case PowerOperation::Rollback:
        break;
    }
    return {QLatin1String("rollback"), "onVmRestoreReply", QLatin1String("stopped"), "restore"};
}

// What a screen reader hears of a machine after the user's power operation
// has its answer: the card's group, renamed after its new status ("Alpha
// desk, Running"), or a text of the catalog with the machine's name. Nothing
// when the card has gone meanwhile.
void announceCard(QWidget *window, const QLabel *badge)
{
    if (const auto *card = badge ? badge->parentWidget() : nullptr)
        Announcer::announce(window, card->accessibleName());
}

void announceForMachine(QWidget *window, const QLabel *badge, const QString &text, const QString &operation = {})
{
    const QString name = CardAccessibility::machineNameOf(badge);
    if (name.isEmpty())
        return;
    // One pass over the text: a name holding "%2" stays as it is.
    Announcer::announce(window, operation.isEmpty() ? text.arg(name) : text.arg(name, operation));
}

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
    if (QPushButton *button = vmStartButtons.value(vmId)) {
        CardAccessibility::keepFocusOffPowerButtons(button);
        button->setEnabled(false);
    }

    const QNetworkRequest request =
        makeApiRequest(buildApiUrl(machinePath(vmId, QLatin1String("start"))), ApiHeader::Bearer, authToken);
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
    // A start whose session ends before its answer (Back, an expired token)
    // gives its card's button back: the card may stay on the page.
    const QPointer<QPushButton> startButton = vmStartButtons.value(vmId);
    connect(reply, &QNetworkReply::finished, this, [this, reply, guard, vmId, startButton] {
        guard->stop();
        guard->deleteLater();
        if (startButton && SessionTracker::of(this)->ended(reply))
            startButton->setEnabled(true);
        vmStartBuffers[vmId] = takeReplyBody(reply);
        onVmStartReply(reply, vmId);
    });
    guard->start();
}

void LoginWindow::onVmStartReply(QNetworkReply *reply, QString vmId)
{
    const QByteArray body = std::exchange(vmStartBuffers[vmId], QByteArray());
    ReplyCheckOptions options;
    options.buffer = &body;
    const ReplyCheck check = checkReply(this, reply, options);
    if (check.outcome == ReplyCheck::Ended)
        return;
    if (check.outcome == ReplyCheck::Expired) {
        handleTokenExpired();
        return;
    }
    if (check.ok()) {
        updateVmCardStatus(vmId, QStringLiteral("running"));
        announceCard(this, vmStatusLabels.value(vmId));
        return;
    }
    if (QPushButton *button = vmStartButtons.value(vmId))
        button->setEnabled(true);
    announceForMachine(this, vmStatusLabels.value(vmId), translate(QStringLiteral("announce_operation_failed")),
                       translate(QStringLiteral("start")));
}

void LoginWindow::onVmStopClicked(QString vmId)
{
    sendPowerOperation(vmId, PowerOperation::Shutdown);
}

void LoginWindow::onVmRestartClicked(QString vmId)
{
    sendPowerOperation(vmId, PowerOperation::Restart);
}

void LoginWindow::onVmRestoreClicked(QString vmId)
{
    sendPowerOperation(vmId, PowerOperation::Rollback);
}

void LoginWindow::sendPowerOperation(const QString &vmId, PowerOperation operation)
{
    const QNetworkRequest request = makeApiRequest(buildApiUrl(machinePath(vmId, powerStep(operation).action)),
                                                   ApiHeader::JsonContentType | ApiHeader::Bearer, authToken);
    QNetworkReply *reply = sendApiRequest(networkManager, this, RequestKind::VmPower, HttpVerb::Post, request);
    connect(reply, &QNetworkReply::finished, this, [this, reply, vmId, operation] {
        switch (operation) {
        case PowerOperation::Shutdown:
            onVmStopReply(reply, vmId);
            break;
        case PowerOperation::Restart:
            onQVmRestartReply(reply, vmId);
            break;
        case PowerOperation::Rollback:
            onVmRestoreReply(reply, vmId);
            break;
        }
    });
}

void LoginWindow::onVmStopReply(QNetworkReply *reply, QString vmId)
{
    onPowerReply(reply, vmId, PowerOperation::Shutdown);
}

void LoginWindow::onQVmRestartReply(QNetworkReply *reply, QString vmId)
{
    onPowerReply(reply, vmId, PowerOperation::Restart);
}

void LoginWindow::onVmRestoreReply(QNetworkReply *reply, QString vmId)
{
    onPowerReply(reply, vmId, PowerOperation::Rollback);
}

void LoginWindow::onPowerReply(QNetworkReply *reply, const QString &vmId, PowerOperation operation)
{
    const PowerStep step = powerStep(operation);
    const ReplyCheck check = checkReply(this, reply);
    if (check.outcome == ReplyCheck::Expired) {
        handleTokenExpired();
        return;
    }
    const bool succeeded = logPowerReply(step.slot, reply, check);
    if (check.outcome == ReplyCheck::Ended)
        return;
    QLabel *badge = vmStatusLabels.value(vmId);
    if (!succeeded) {
        if (step.statusAfter.isEmpty() && check.outcome == ReplyCheck::Failed)
            qCDebug(lcVms).noquote() << QLatin1String(step.slot) + QLatin1String(": restart failed");
        announceForMachine(this, badge, translate(QStringLiteral("announce_operation_failed")),
                           translate(QLatin1String(step.buttonKey)));
        return;
    }
    if (step.statusAfter.isEmpty()) {
        // A restart changes nothing on the card: its outcome is logged, and
        // told to a screen reader.
        qCDebug(lcVms).noquote() << QLatin1String(step.slot) + QLatin1String(": restart success");
        announceForMachine(this, badge, translate(QStringLiteral("announce_restart_requested")));
        return;
    }
    updateVmCardStatus(vmId, step.statusAfter);
    announceCard(this, badge);
}
