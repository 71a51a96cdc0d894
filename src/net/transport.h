#ifndef VDI_NET_TRANSPORT_H
#define VDI_NET_TRANSPORT_H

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

// An access manager whose HTTP/1.1 requests (GET, POST, PUT over http or
// https) go through a transport of its own: every reply is read by
// HttpResponseParser, so no status line, header block or chunk-size line
// grows past its bound (setHeaderBounds), and one that breaks HTTP's rules
// fails at once with ProtocolFailure. Connections are kept per origin
// (scheme, host and port), at most six at once, and reused after a reply
// read whole; idle ones close after a minute and when the manager goes. A
// TLS connection opens on a thread of its own; the exchanges run on the
// manager's. The application's end aborts a handshake still under way there
// and waits for that thread at most 5 s (endTlsHandshakes). A compressed
// body (gzip, deflate) is inflated a bounded piece at a time, each piece
// handed to the reader before the next. Redirects follow
// each request's own policy, as Qt's do. A configured proxy (the manager's,
// its factory's, the application's or the system's, as Qt chooses) is taken
// by the transport too: SOCKS5 through the socket, plain HTTP through an
// HTTP proxy in the absolute form, HTTPS through an HTTP proxy in a CONNECT
// tunnel whose answer the same parser reads; a proxy that asks for
// credentials (407) gets none.
//
// What callers must not expect from it: no upload or download progress
// signals (the body of a POST or PUT is read whole before the request
// starts), no redirect policy of the manager's own (only the request's
// RedirectPolicyAttribute counts), no HSTS, no cache, no cookie jar (a
// Set-Cookie header is handed over, never stored or sent back), no
// authentication (401 and 407 just fail), no HTTP/2 and no pipelining.
//
// One path still goes to Qt's own transport, whole and unchanged but for the
// same TLS floor (viaQt): a request that is not GET, POST or PUT, or not
// over http or https.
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

    // The most header bytes and fields an answer may carry (interim replies
    // and trailers included); HttpResponseParser's defaults until set.
    void setHeaderBounds(int bytes, int fields);

    // Whether an origin's connections resume the TLS session of the one
    // before (on unless turned off; for benchmarks and tests).
    void setTlsSessionsShared(bool shared);

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request,
                                 QIODevice *outgoingData = nullptr) override;

private:
    // The requests the transport does not carry, handed to Qt's.
    QNetworkReply *viaQt(Operation op, const QNetworkRequest &request, QIODevice *outgoingData);

    HttpConnectionPool *pool;
};

#endif // VDI_NET_TRANSPORT_H
