#include "session/session.h"

#include "app/helperof.h"

#include <QDateTime>
#include <QList>
#include <QNetworkReply>
#include <QPointer>
#include <QTimerEvent>
#include <QUrl>

#include <algorithm>
#include <limits>

namespace {
// The key of a request without a deadline: it never passes.
constexpr qint64 never = std::numeric_limits<qint64>::max();

// RFC 6265's domain match, without regard to case: the host is the domain or
// lies below it.
bool domainMatches(const QString &host, QString domain)
{
    if (domain.startsWith(QLatin1Char('.')))
        domain.remove(0, 1);
    if (domain.isEmpty())
        return false;
    if (host.compare(domain, Qt::CaseInsensitive) == 0)
        return true;
    return host.size() > domain.size() + 1 && host.endsWith(domain, Qt::CaseInsensitive) &&
           host.at(host.size() - domain.size() - 1) == QLatin1Char('.');
}

// RFC 6265's path match.
bool pathMatches(const QString &requestPath, const QString &cookiePath)
{
    if (!requestPath.startsWith(cookiePath))
        return false;
    return requestPath.size() == cookiePath.size() || cookiePath.endsWith(QLatin1Char('/')) ||
           requestPath.at(cookiePath.size()) == QLatin1Char('/');
}

bool sameCookie(const QNetworkCookie &a, const QNetworkCookie &b)
{
    return a.name() == b.name() && a.path() == b.path() && a.domain().compare(b.domain(), Qt::CaseInsensitive) == 0;
}
} // namespace

void SessionCookies::take(const QList<QNetworkCookie> &cookies, const QUrl &url)
{
    const QString host = url.host();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (QNetworkCookie cookie : cookies) {
        if (cookie.name().isEmpty() || cookie.name().size() + cookie.value().size() > maxCookieBytes)
            continue;
        cookie.normalize(url);
        if (!domainMatches(host, cookie.domain()))
            continue;
        kept.removeIf([&](const QNetworkCookie &old) { return sameCookie(old, cookie); });
        if (cookie.expirationDate().isValid() && cookie.expirationDate() <= now)
            continue;
        if (kept.size() >= maxCookies)
            kept.removeFirst();
        kept.append(cookie);
    }
}

QByteArray SessionCookies::header(const QUrl &url) const
{
    QByteArray value;
    const QString host = url.host();
    const QString path = url.path().isEmpty() ? QStringLiteral("/") : url.path();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const QNetworkCookie &cookie : kept) {
        if (!domainMatches(host, cookie.domain()) || !pathMatches(path, cookie.path()))
            continue;
        if (cookie.expirationDate().isValid() && cookie.expirationDate() <= now)
            continue;
        if (!value.isEmpty())
            value += "; ";
        value += cookie.name() + '=' + cookie.value();
    }
    return value;
}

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
    sessionCookies.clear();
    ++number;
    active = true;
    return number;
}

void SessionTracker::end()
{
    if (!active)
        return;
    active = false;
    sessionCookies.clear();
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

void SessionTracker::expire()
{
    end();
    Q_EMIT expired();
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

void SessionTracker::reschedule(TrackedRequest *request, int deadlineMs)
{
    if (request->tracker != this)
        return;
    deadlines.erase(request->deadline);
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
