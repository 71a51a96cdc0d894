#include "app/loginwindow.h"

#include "app/announcer.h"
#include "app/firstcardfocus.h"
#include "common/serveraddress.h"
#include "session/api.h"
#include "session/session.h"
#include "vms/vmlistbuilder.h"
#include "vms/vmrecord.h"

#include <QFrame>
#include <QJsonArray>
#include <QLabel>
#include <QLayout>
#include <QNetworkAccessManager>
#include <QPushButton>

#include <utility>

namespace {
// Set on the status line while it shows how many machines a list left out.
constexpr char listNoticeProperty[] = "vmListNotice";

// The key of what a screen reader hears when a list of that many cards is
// loaded.
QString machineCountKey(qsizetype cards)
{
    if (cards == 0)
        return QStringLiteral("announce_no_machines");
    return cards == 1 ? QStringLiteral("announce_one_machine") : QStringLiteral("announce_machines");
}
} // namespace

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
        Announcer::announce(this, vmListStatusLabel->text());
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
    ReplyCheckOptions options;
    options.buffer = &body;
    const ReplyCheck check = checkReply(this, reply, options);
    if (check.outcome != ReplyCheck::Succeeded && check.outcome != ReplyCheck::Ended)
        FirstCardFocus::of(this)->cancel();
    switch (check.outcome) {
    case ReplyCheck::Ended:
        return;
    case ReplyCheck::Expired:
        handleTokenExpired();
        return;
    case ReplyCheck::NetworkError:
        // A list past its size limit is no fault of the address or the network.
        vmListStatusLabel->setText(
            translate(replyTooLarge(reply) ? QStringLiteral("list_too_large") : QStringLiteral("network_error")));
        vmListStatusLabel->setProperty(listNoticeProperty, false);
        vmListStatusLabel->show();
        Announcer::announce(this, vmListStatusLabel->text());
        return;
    case ReplyCheck::BadResponse:
    case ReplyCheck::Failed:
        vmListStatusLabel->setText(translate(QStringLiteral("server_error")));
        vmListStatusLabel->setProperty(listNoticeProperty, false);
        vmListStatusLabel->show();
        Announcer::announce(this, vmListStatusLabel->text());
        return;
    case ReplyCheck::Succeeded:
        break;
    }

    // A list longer than the card limit shows its first cards, and the
    // status line says how many machines it leaves out; a later list that
    // fits takes that notice away (a failure's text stays, as ever).
    const QJsonArray machines = check.object.value(QLatin1String("data")).toArray();
    const qsizetype shown = qMin<qsizetype>(machines.size(), VmListBuilder::cardLimit());
    QList<VmRecord> records;
    records.reserve(shown);
    for (qsizetype i = 0; i < shown; ++i)
        records.append(vmRecordFrom(machines.at(i)));
    if (shown < machines.size()) {
        vmListStatusLabel->setText(translate(QStringLiteral("vms_not_shown")).arg(machines.size() - shown));
        vmListStatusLabel->setProperty(listNoticeProperty, true);
        vmListStatusLabel->show();
    } else if (vmListStatusLabel->property(listNoticeProperty).toBool()) {
        vmListStatusLabel->setProperty(listNoticeProperty, false);
        vmListStatusLabel->clear();
        vmListStatusLabel->hide();
    }
    if (records.isEmpty())
        FirstCardFocus::of(this)->cancel();

    // The old cards leave the page at once; the tables are emptied in the
    // same step, so no entry ever points at a card that is going away.
    VmListBuilder *builder = VmListBuilder::of(vmListContainer);
    builder->retireCards();
    vmStatusLabels.clear();
    vmStartButtons.clear();
    vmRestoreButtons.clear();
    vmConnectButtons.clear();

    // The new cards are built a slice at a time between frames, each one's
    // status query sent (or queued) as soon as it stands. The slices and the
    // queries still waiting stop when a newer list starts or the session
    // that asked for this one ends (Back, an expired token, the next login):
    // the session counts as ended from the moment it ends, before its token
    // is cleared and while its requests are being aborted.
    const QString token = authToken;
    const quint64 session = SessionTracker::of(this)->current();
    builder->start(
        records,
        [this, builder](const VmRecord &record) {
            QFrame *card = buildVmCard(record.name, record.id);
            builder->place(card);
            FirstCardFocus::of(this)->cardBuilt(card);
            fetchVmStatus(record.id);
        },
        [this, token, session] {
            return session != 0 && SessionTracker::of(this)->current() == session && !authToken.isEmpty() &&
                   authToken == token;
        });
    // After the first card has taken the focus (its announcement goes
    // first): how many machines there are, and how many were left out.
    const QString count = translate(machineCountKey(shown));
    Announcer::announce(this, shown > 1 ? count.arg(shown) : count);
    if (shown < machines.size())
        Announcer::announce(this, vmListStatusLabel->text());
}

void LoginWindow::dropUnfinishedList()
{
    // A list whose building a session's end cut short would stand, a few
    // cards of many, under the next login's message: its cards go.
    VmListBuilder *builder = VmListBuilder::of(vmListContainer);
    if (!builder || !builder->isBuilding())
        return;
    builder->stop();
    builder->retireCards();
    vmStatusLabels.clear();
    vmStartButtons.clear();
    vmRestoreButtons.clear();
    vmConnectButtons.clear();
}
