#include "session/session.h"

#include "app/helperof.h"

#include <QList>
#include <QNetworkReply>
#include <QPointer>
#include <QTimerEvent>

#include <algorithm>
#include <limits>

namespace {
// The key of a request without a deadline: it never passes.
constexpr qint64 never = std::numeric_limits<qint64>::max();
} // namespace

TrackedRequest::TrackedRequest(QNetworkReply *reply) : QObject(reply), replyOfRequest(reply) {}

TrackedRequest::~TrackedRequest()
{
    if (tracker)
        tracker->forget(this);
}

TrackedRequest *TrackedRequest::of(const QNetworkReply *reply)
{
    // The request object is made right after its reply, so it is one of the
    // last children.
    const QObjectList &children = reply->children();
    for (auto it = children.crbegin(); it != children.crend(); ++it) {
        if (auto *request = dynamic_cast<TrackedRequest *>(*it))
            return request;
    }
    return nullptr;
}

SessionTracker::SessionTracker(QObject *parent) : QObject(parent)
{
    clock.start();
}

SessionTracker::~SessionTracker()
{
    // Requests that outlive the window's tracker keep their session number
    // but leave no trace here.
    for (const auto &entry : deadlines)
        entry.second->tracker = nullptr;
}

SessionTracker *SessionTracker::of(QObject *window)
{
    return helperOf<SessionTracker>(window);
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
    if (!active)
        return;
    active = false;
    // Aborting finishes a reply at once and runs its slot, which finds the
    // session ended and does nothing; the replies are gathered first, so
    // those slots never see the table half walked.
    QList<QPointer<QNetworkReply>> replies;
    for (const auto &entry : deadlines) {
        if (entry.second->number == number && entry.second->replyOfRequest->isRunning())
            replies.append(entry.second->replyOfRequest);
    }
    for (const QPointer<QNetworkReply> &reply : replies) {
        if (reply && reply->isRunning())
            reply->abort();
    }
}

void SessionTracker::track(TrackedRequest *request, int deadlineMs)
{
    if (request->tracker)
        request->tracker->forget(request);
    request->number = current();
    request->tracker = this;
    const qint64 due = deadlineMs > 0 ? clock.elapsed() + deadlineMs : never;
    request->deadline = deadlines.emplace(due, request);
    if (due != never && (!timer.isActive() || due < timerDue))
        armTimer();
}

void SessionTracker::forget(TrackedRequest *request)
{
    deadlines.erase(request->deadline);
    request->tracker = nullptr;
    if (deadlines.empty())
        timer.stop();
}

// The one timer runs until the earliest deadline; a request that finishes
// before it leaves the timer as it is.
void SessionTracker::armTimer()
{
    timer.stop();
    if (deadlines.empty() || deadlines.begin()->first == never)
        return;
    timerDue = deadlines.begin()->first;
    timer.start(int(std::max<qint64>(0, timerDue - clock.elapsed())), Qt::PreciseTimer, this);
}

void SessionTracker::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != timer.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    timer.stop();
    // Each passed request leaves the table before it is told, so whatever
    // its reply's slots do meanwhile (send, end the session) finds the table
    // whole.
    while (!deadlines.empty() && deadlines.begin()->first <= clock.elapsed()) {
        TrackedRequest *request = deadlines.begin()->second;
        deadlines.erase(deadlines.begin());
        request->tracker = nullptr;
        request->deadlinePassed();
    }
    armTimer();
}

quint64 SessionTracker::sessionOf(const QNetworkReply *reply)
{
    const TrackedRequest *request = TrackedRequest::of(reply);
    return request ? request->session() : 0;
}

bool SessionTracker::ended(const QNetworkReply *reply) const
{
    const quint64 session = sessionOf(reply);
    return session == 0 || session != current();
}
