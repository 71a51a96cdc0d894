#include "app/loginwindow.h"

#include "session/api.h"
#include "session/serveraddress.h"
#include "vms/vmrecord.h"

#include <QFrame>
#include <QJsonArray>
#include <QLabel>
#include <QLayout>
#include <QNetworkAccessManager>
#include <QPushButton>

#include <utility>

void LoginWindow::fetchVmList()
{
    if (authToken.isEmpty())
        return;

    // The user name is one path segment: a name holding "/", "?", "#", "%"
    // or ".." must not change which resource is asked for. A name that is
    // itself "." or ".." cannot be sent as a segment at all; such a list
    // cannot be asked for.
    if (isDotSegment(currentUsername)) {
        vmListStatusLabel->setText(translate(QStringLiteral("server_error")));
        vmListStatusLabel->show();
        return;
    }
    const QString path = QStringLiteral("api/v1/users/") + pathSegment(currentUsername) + QStringLiteral("/vms");
    const QNetworkRequest request = makeApiRequest(buildApiUrl(path), ApiHeader::Bearer, authToken);

    vmListBuffer.clear();
    QNetworkReply *reply = sendApiRequest(networkManager, this, RequestKind::VmList, HttpVerb::Get, request);
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        vmListBuffer = takeReplyBody(reply);
        onVmListReply(reply);
    });
}

void LoginWindow::onRefreshClicked()
{
    fetchVmList();
}

void LoginWindow::onVmListReply(QNetworkReply *reply)
{
    // The body is read once; the buffer keeps no copy of a list that may be
    // megabytes long.
    const QByteArray body = std::exchange(vmListBuffer, QByteArray());
    const ReplyCheck check = checkReply(this, reply, ReplyCheckOptions{true, &body});
    switch (check.outcome) {
    case ReplyCheck::Ended:
        return;
    case ReplyCheck::Expired:
        handleTokenExpired();
        return;
    case ReplyCheck::NetworkError:
        vmListStatusLabel->setText(translate(QStringLiteral("network_error")));
        vmListStatusLabel->show();
        return;
    case ReplyCheck::BadResponse:
    case ReplyCheck::Failed:
        vmListStatusLabel->setText(translate(QStringLiteral("server_error")));
        vmListStatusLabel->show();
        return;
    case ReplyCheck::Succeeded:
        break;
    }

    const QJsonArray machines = check.object.value(QLatin1String("data")).toArray();

    // The container stays hidden while its cards are replaced, so the cards
    // are shown and the page laid out once for the whole list instead of
    // once per card (with 1000 machines this halves the time per card).
    const bool wasVisible = vmListContainer->isVisibleTo(vmListContainer->parentWidget());
    if (wasVisible)
        vmListContainer->hide();

    // Remove the old cards: take every item out of the layout (from the
    // back, so each removal is cheap) and schedule the card for deletion,
    // oldest first; hidden, it does not come back when the container is
    // shown again. The tables are emptied in the same step, so no entry
    // ever points at a card that is going away.
    QLayout *layout = vmListContainer->layout();
    QList<QWidget *> oldCards;
    oldCards.reserve(layout->count());
    while (layout->count() > 0) {
        QLayoutItem *item = layout->takeAt(layout->count() - 1);
        if (QWidget *widget = item->widget())
            oldCards.append(widget);
        delete item;
    }
    for (auto it = oldCards.crbegin(); it != oldCards.crend(); ++it) {
        (*it)->hide();
        (*it)->deleteLater();
    }
    vmStatusLabels.clear();
    vmStartButtons.clear();
    vmRestoreButtons.clear();
    vmConnectButtons.clear();

    for (const QJsonValue &element : machines) {
        const VmRecord record = vmRecordFrom(element);
        layout->addWidget(buildVmCard(record.name, record.id));
        fetchVmStatus(record.id);
    }
    if (wasVisible)
        vmListContainer->show();
}
