#ifndef VDI_NET_POOL_H
#define VDI_NET_POOL_H

#include "net/httpparser.h"
#include "net/reply.h"

#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QString>

#include <deque>
#include <map>
#include <vector>

class HttpConnection;

class HttpConnectionPool : public QObject
{
public:
    explicit HttpConnectionPool(QObject *parent) : QObject(parent) {}
    ~HttpConnectionPool() override;

    // Queues a reply for its origin; fresh: only a new connection may carry it.
    void enqueue(BoundedReply *reply, bool fresh);
    void forget(BoundedReply *reply);
    // A connection is free again (or gone): the next waiting reply goes.
    void released(HttpConnection *connection);
    void remove(HttpConnection *connection);
    int size() const;

    // TLS sessions shared by an origin's connections: the last session a
    // connection opened (its ticket, with the chain judged when it was new)
    // for the connections that ask for the same TLS configuration and expect
    // the same errors. Off: every connection does a full handshake.
    struct TlsSession {
        QSslConfiguration configuration;
        QList<QSslError> expected;
        QByteArray ticket;
        QList<QSslCertificate> chain;
    };
    const TlsSession *tlsSession(const QString &key, const QSslConfiguration &configuration,
                                 const QList<QSslError> &expected) const;
    void keepTlsSession(const QString &key, TlsSession session);
    bool sharesTlsSessions = true;

    // The bounds of every answer's header block.
    int headerBytes = HttpResponseParser::defaultMaxHeaderBytes;
    int headerFields = HttpResponseParser::defaultMaxHeaderFields;

private:
    struct Waiting {
        QPointer<BoundedReply> reply;
        bool fresh;
    };
    struct Origin {
        std::vector<HttpConnection *> connections;
        std::deque<Waiting> queue;      // what the user asked for
        std::deque<Waiting> background; // the window's own queries, served after
    };
    void dispatch(const QString &key);
    // Starts the replies of one queue while connections allow; false when
    // one has to wait.
    bool serve(Origin &origin, std::deque<Waiting> &queue, bool background, const QString &key);

    std::map<QString, Origin> origins;
    std::map<QString, TlsSession> tlsSessions;
};

#endif // VDI_NET_POOL_H
