/*
 * Decides which transport carries each request and which proxy suits a URL. GET, POST and PUT over
 * http or https become replies served by the manager's connection pool; everything else goes to
 * Qt's transport, with the TLS floor applied to its configuration and its certificate chain
 * checked once encrypted. The pool also holds the header bounds and the TLS session setting, so
 * the setters write straight to it and do nothing once it is gone.
 */
#include "net/transport.h"

#include "net/connection.h"
#include "net/logging.h"
#include "net/pool.h"
#include "net/reply.h"
#include "net/tlsfloor.h"

#include <QNetworkProxy>
#include <QSslConfiguration>

BoundedNetworkAccessManager::BoundedNetworkAccessManager(QObject *parent)
    : QNetworkAccessManager(parent), pool(new HttpConnectionPool(this))
{
}

BoundedNetworkAccessManager::~BoundedNetworkAccessManager()
{
    // Deleted here rather than left to QObject's child cleanup, which runs after this class's part
    // is destroyed. Replies hold the pool through a QPointer, so one that outlives it sees null.
    delete pool;
    pool = nullptr;
}

int BoundedNetworkAccessManager::connectionCount() const
{
    return pool ? pool->size() : 0;
}

void BoundedNetworkAccessManager::setHeaderBounds(int bytes, int fields)
{
    if (pool) {
        pool->headerBytes = bytes;
        pool->headerFields = fields;
    }
}

void BoundedNetworkAccessManager::setTlsSessionsShared(bool shared)
{
    if (pool)
        pool->sharesTlsSessions = shared;
}

QNetworkProxy BoundedNetworkAccessManager::proxyFor(const QUrl &url, bool *usable) const
{
    // As Qt's manager asks: its factory, else its own proxy, else the
    // application's (or the system's, where the program asks for that).
    const QNetworkProxyQuery query(url);
    QList<QNetworkProxy> proxies;
    if (proxyFactory())
        proxies = proxyFactory()->queryProxy(query);
    else if (proxy().type() == QNetworkProxy::DefaultProxy)
        proxies = QNetworkProxyFactory::proxyForQuery(query);
    else
        proxies = {proxy()};
    return chooseProxy(proxies, url, usable);
}

// Takes the first proxy in the list that can carry the URL. An empty list means a direct
// connection and is usable.
QNetworkProxy chooseProxy(const QList<QNetworkProxy> &proxies, const QUrl &url, bool *usable)
{
    const bool https = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    if (usable)
        *usable = true;
    if (proxies.isEmpty())
        return QNetworkProxy(QNetworkProxy::NoProxy);
    // A copy, so a default entry can be swapped for the application's proxy without touching the
    // list.
    for (QNetworkProxy candidate : proxies) {
        if (candidate.type() == QNetworkProxy::DefaultProxy)
            candidate = QNetworkProxy::applicationProxy();
        switch (candidate.type()) {
        case QNetworkProxy::DefaultProxy:
        case QNetworkProxy::NoProxy:
            return QNetworkProxy(QNetworkProxy::NoProxy);
        case QNetworkProxy::Socks5Proxy:
        case QNetworkProxy::HttpProxy:
            return candidate;
        case QNetworkProxy::HttpCachingProxy:
            // Caches plain HTTP only; it opens no tunnel.
            if (!https)
                return candidate;
            // Leaves the switch, not the loop: for https, a caching proxy followed by a SOCKS5 one
            // yields the SOCKS5 one.
            break;
        default:
            break;
        }
    }
    // No entry fits. The NoProxy returned looks the same as a direct connection, so only this flag
    // tells the caller that none was allowed.
    if (usable)
        *usable = false;
    return QNetworkProxy(QNetworkProxy::NoProxy);
}

QNetworkReply *BoundedNetworkAccessManager::viaQt(Operation op, const QNetworkRequest &request, QIODevice *outgoingData)
{
    // Qt's own transport keeps the same floor: the protocol, and the chain
    // judged once encrypted, before Qt sends the request.
    QNetworkRequest floored = request;
    QSslConfiguration configuration = floored.sslConfiguration();
    applyTlsFloor(configuration);
    floored.setSslConfiguration(configuration);
    // Called by its qualified name, as a plain call would come back to this class's override and
    // recurse.
    QNetworkReply *reply = QNetworkAccessManager::createRequest(op, floored, outgoingData);
    // The reply is also the context object, so the connection ends with it and the captured
    // pointer cannot outlive it.
    connect(reply, &QNetworkReply::encrypted, reply, [reply] {
        const QSslConfiguration session = reply->sslConfiguration();
        const QString weak = tlsFloorFault(session.sessionProtocol(), session.peerCertificateChain());
        if (weak.isEmpty())
            return;
        qCDebug(lcNet).noquote() << "transport: below the TLS floor =" << weak;
        reply->abort();
    });
    return reply;
}

QNetworkReply *BoundedNetworkAccessManager::createRequest(Operation op, const QNetworkRequest &request,
                                                          QIODevice *outgoingData)
{
    const QString scheme = request.url().scheme().toLower();
    const bool web = scheme == QLatin1String("http") || scheme == QLatin1String("https");
    const bool known = op == GetOperation || op == PostOperation || op == PutOperation;
    // The one way into Qt's transport.
    if (!pool || !web || !known)
        return viaQt(op, request, outgoingData);
    // Read whole, from the device's current position, so the reply is given bytes and not the
    // device. No device gives an empty body.
    const QByteArray body = outgoingData ? outgoingData->readAll() : QByteArray();
    QNetworkRequest sent = request;
#if QT_VERSION >= QT_VERSION_CHECK(6, 7, 0)
    // The request's own timeout wins, and zero means none is set: with 30 s on the manager, a
    // request at 0 gets 30 s and one at 5 s keeps 5 s.
    if (sent.transferTimeoutAsDuration().count() == 0 && transferTimeoutAsDuration().count() > 0)
        sent.setTransferTimeout(transferTimeoutAsDuration());
#else
    if (sent.transferTimeout() == 0 && transferTimeout() > 0)
        sent.setTransferTimeout(transferTimeout());
#endif
    return new BoundedReply(pool, op, sent, body, this);
}
