#include "session/session.h"

#include <QNetworkReply>
#include <QVariant>

#include <algorithm>
#include <utility>

namespace {
const char *const sessionProperty = "session";
}

SessionTracker::SessionTracker(QObject *parent) : QObject(parent)
{
    setObjectName(QStringLiteral("sessionTracker"));
}

SessionTracker *SessionTracker::of(QObject *window)
{
    auto *tracker = window->findChild<SessionTracker *>(QStringLiteral("sessionTracker"), Qt::FindDirectChildrenOnly);
    if (!tracker)
        tracker = new SessionTracker(window);
    return tracker;
}

quint64 SessionTracker::begin()
{
    end();
    ++number;
    active = true;
    return number;
}

void SessionTracker::end()
{
    active = false;
    // Aborting finishes a reply at once and runs its slot, which finds the
    // session ended and does nothing; the list is taken first so that those
    // slots never see it half walked.
    const QList<QPointer<QNetworkReply>> replies = std::exchange(pending, {});
    pruneAt = 64;
    for (const QPointer<QNetworkReply> &reply : replies) {
        if (reply && reply->isRunning())
            reply->abort();
    }
}

void SessionTracker::track(QNetworkReply *reply)
{
    reply->setProperty(sessionProperty, QVariant::fromValue(current()));
    if (!active)
        return;
    // Forget the replies that are gone once the list has doubled, so a long
    // session's list stays as long as the requests under way.
    if (pending.size() >= pruneAt) {
        pending.removeIf([](const QPointer<QNetworkReply> &entry) { return entry.isNull() || entry->isFinished(); });
        pruneAt = std::max<qsizetype>(64, 2 * pending.size());
    }
    pending.append(reply);
}

quint64 SessionTracker::sessionOf(const QNetworkReply *reply)
{
    return reply->property(sessionProperty).toULongLong();
}

bool SessionTracker::ended(const QNetworkReply *reply) const
{
    const quint64 session = sessionOf(reply);
    return session == 0 || session != current();
}
