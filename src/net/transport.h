#ifndef VDI_TRANSPORT_H
#define VDI_TRANSPORT_H

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkRequest>

class HttpConnectionPool;

// Marks a request the window sends by itself to fill its cards in (status
// and restore-point queries): what the user asked for goes ahead of such
// requests, and they never take more than backgroundConnections of an
// origin's connections, so the user's requests never wait behind them.
inline constexpr auto BackgroundRequestAttribute = QNetworkRequest::Attribute(QNetworkRequest::User + 1);
inline constexpr int backgroundConnections = 4;

// The window's access manager. HTTP/1.1 requests (GET, POST, PUT over http
// or https, no proxy) go through the client's own transport: every reply is
// read by HttpResponseParser, so no status line, header block or chunk-size
// line grows past its bound, and one that breaks HTTP's rules fails at once
// with ProtocolFailure. Connections are kept per origin (scheme, host and
// port), at most six at once, and reused after a reply read whole; idle ones
// close after a minute and when the manager goes. A TLS connection opens on
// a thread of its own; the exchanges run on the manager's. A compressed body (gzip,
// deflate) is inflated a bounded piece at a time, each piece handed to the
// reader before the next. Redirects follow the request's policy as Qt's do.
// No authentication, no cookie jar, no cache, no HTTP/2. A configured proxy
// (the manager's, its factory's, the application's or the system's, as Qt
// chooses) is taken by the transport too: SOCKS5 through the socket, plain
// HTTP through an HTTP proxy in the absolute form, HTTPS through an HTTP
// proxy in a CONNECT tunnel whose answer the same parser reads; a proxy
// that asks for credentials (407) gets none.
// The first of a list of proxies that a request to url can take: none
// (NoProxy, or the application's proxy where it names none), SOCKS5, HTTP,
// or for plain HTTP a caching HTTP proxy. *usable is false when there is no
// such entry.
QNetworkProxy chooseProxy(const QList<QNetworkProxy> &proxies, const QUrl &url, bool *usable = nullptr);

class BoundedNetworkAccessManager : public QNetworkAccessManager
{
    Q_OBJECT

public:
    explicit BoundedNetworkAccessManager(QObject *parent = nullptr);
    ~BoundedNetworkAccessManager() override;

    // How many connections the pool holds (open or opening), for tests.
    int connectionCount() const;

    // The proxy a request to url takes (NoProxy: none); *usable is false
    // when every proxy configured for it is of a kind it cannot take.
    QNetworkProxy proxyFor(const QUrl &url, bool *usable = nullptr) const;

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request,
                                 QIODevice *outgoingData = nullptr) override;

private:
    HttpConnectionPool *pool;
};

#endif // VDI_TRANSPORT_H
