#ifndef VDI_SESSION_H
#define VDI_SESSION_H

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QList>
#include <QNetworkCookie>
#include <QObject>

#include <map>

class QNetworkReply;
class QUrl;
class SessionTracker;

// The cookies of one session, as a browser keeps them for one origin but
// never longer than the session: taken from the session's replies, sent with
// its later requests (a load balancer's affinity cookie is what a server
// usually sets), and gone when the session ends. At most maxCookies of at
// most maxCookieBytes each (name and value), the least a client must keep;
// past the count the oldest goes.
class SessionCookies
{
public:
    static constexpr int maxCookies = 50;
    static constexpr int maxCookieBytes = 4096;

    // Keeps the cookies a reply from url set: each replaces the one of the
    // same name, domain and path; an expired one removes it. Cookies for
    // another domain than url's host (or a domain above it), or larger than
    // maxCookieBytes, are dropped.
    void take(const QList<QNetworkCookie> &cookies, const QUrl &url);
    // The "Cookie" value for a request to url: "name=value; ..." of the kept
    // cookies whose domain and path match it; empty when none does.
    QByteArray header(const QUrl &url) const;
    void clear() { kept.clear(); }
    int size() const { return int(kept.size()); }

private:
    QList<QNetworkCookie> kept;
};

// One request under way as its window sees it: an object that lives as a
// child of its reply (so it goes when the reply goes) and carries the
// number of the session the request was sent in and the request's
// deadline. Entered into the window's tracker with SessionTracker::track.
class TrackedRequest : public QObject
{
public:
    ~TrackedRequest() override;
    TrackedRequest(const TrackedRequest &) = delete;
    TrackedRequest &operator=(const TrackedRequest &) = delete;

    QNetworkReply *reply() const { return replyOfRequest; }
    quint64 session() const { return number; }

    // The tracked request of a reply; null when the reply has none.
    static TrackedRequest *of(const QNetworkReply *reply);

protected:
    explicit TrackedRequest(QNetworkReply *reply);

    // Called once the deadline has passed, whether or not the reply has
    // finished meanwhile.
    virtual void deadlinePassed() = 0;

private:
    friend class SessionTracker;

    QNetworkReply *replyOfRequest;
    SessionTracker *tracker = nullptr;
    quint64 number = 0;
    std::multimap<qint64, TrackedRequest *>::iterator deadline;
};

// Numbers the sessions of one window. A session begins when a login starts
// and ends with Back, with a token expiry or with the next login. Every
// request is sent as one of the current session; ending the session aborts
// the requests still under way, and a reply of an ended session does nothing
// at all. The tracker also keeps the deadlines of all the window's requests
// under way, on one timer for all of them. One object lives as a child of the
// window, named "sessionTracker" (see app/helperof.h).
class SessionTracker : public QObject
{
    Q_OBJECT

public:
    ~SessionTracker() override;

    // The window's object, created on first use.
    static SessionTracker *of(QObject *window);

    // Ends the current session, if any, and begins the next; returns its
    // number (counting from 1).
    quint64 begin();

    // Ends the current session: from now on its replies count as ended, and
    // those still under way are aborted.
    void end();

    // Ends the current session (if any) because the server refused its
    // token, then says so: whatever the session started (the remote-desktop
    // client) is stopped by its owner.
    void expire();

    // The current session's number; 0 while none is under way.
    quint64 current() const { return active ? number : 0; }

    // Enters a request as one of the current session (with none under way,
    // as one of no session, which counts as ended); its deadlinePassed runs
    // deadlineMs from now, unless the request is gone by then.
    void track(TrackedRequest *request, int deadlineMs);

    // Moves the deadline of a request still in the table to deadlineMs from
    // now (0: none); its session stays the one it was sent in.
    void reschedule(TrackedRequest *request, int deadlineMs);

    // The cookies of the current session (emptied when it ends).
    SessionCookies &cookies() { return sessionCookies; }

    // The session a reply belongs to; 0 when none.
    static quint64 sessionOf(const QNetworkReply *reply);

    // True when the reply does not belong to the current session.
    bool ended(const QNetworkReply *reply) const;

Q_SIGNALS:
    void expired();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    friend class TrackedRequest;
    template <typename T, typename Owner> friend T *helperOf(Owner *owner);
    static constexpr char helperName[] = "sessionTracker";
    explicit SessionTracker(QObject *parent);

    void forget(TrackedRequest *request);
    void armTimer();

    quint64 number = 0;
    bool active = false;
    SessionCookies sessionCookies;
    // Every tracked request by its deadline (milliseconds of clock).
    std::multimap<qint64, TrackedRequest *> deadlines;
    QElapsedTimer clock;
    QBasicTimer timer;
    qint64 timerDue = 0;
};

#endif // VDI_SESSION_H
