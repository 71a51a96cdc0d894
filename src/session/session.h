#ifndef VDI_SESSION_H
#define VDI_SESSION_H

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QObject>

#include <map>

class QNetworkReply;
class SessionTracker;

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

    // The current session's number; 0 while none is under way.
    quint64 current() const { return active ? number : 0; }

    // Enters a request as one of the current session (with none under way,
    // as one of no session, which counts as ended); its deadlinePassed runs
    // deadlineMs from now, unless the request is gone by then.
    void track(TrackedRequest *request, int deadlineMs);

    // The session a reply belongs to; 0 when none.
    static quint64 sessionOf(const QNetworkReply *reply);

    // True when the reply does not belong to the current session.
    bool ended(const QNetworkReply *reply) const;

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
    // Every tracked request by its deadline (milliseconds of clock).
    std::multimap<qint64, TrackedRequest *> deadlines;
    QElapsedTimer clock;
    QBasicTimer timer;
    qint64 timerDue = 0;
};

#endif // VDI_SESSION_H
