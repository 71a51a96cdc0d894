#ifndef VDI_SESSION_H
#define VDI_SESSION_H

#include <QList>
#include <QObject>
#include <QPointer>

class QNetworkReply;

// Numbers the sessions of one window. A session begins when a login starts
// and ends with Back, with a token expiry or with the next login. Every
// request is sent as one of the current session (its number travels on the
// reply as the property "session"); ending the session aborts the requests
// still under way, and a reply of an ended session does nothing at all.
// One object lives as a child of the window, named "sessionTracker".
class SessionTracker : public QObject
{
    Q_OBJECT

public:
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

    // Marks a reply as one of the current session (with none under way, as
    // one of no session, which counts as ended).
    void track(QNetworkReply *reply);

    // The session a reply belongs to; 0 when none.
    static quint64 sessionOf(const QNetworkReply *reply);

    // True when the reply does not belong to the current session.
    bool ended(const QNetworkReply *reply) const;

private:
    explicit SessionTracker(QObject *parent);

    quint64 number = 0;
    bool active = false;
    QList<QPointer<QNetworkReply>> pending;
    qsizetype pruneAt = 64;
};

#endif // VDI_SESSION_H
