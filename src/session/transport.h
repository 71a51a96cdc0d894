#ifndef VDI_TRANSPORT_H
#define VDI_TRANSPORT_H

#include <QNetworkAccessManager>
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
// No authentication, no cookie jar, no cache, no HTTP/2. With a proxy
// configured, requests take Qt's own path.
class BoundedNetworkAccessManager : public QNetworkAccessManager
{
    Q_OBJECT

public:
    explicit BoundedNetworkAccessManager(QObject *parent = nullptr);
    ~BoundedNetworkAccessManager() override;

    // How many connections the pool holds (open or opening), for tests.
    int connectionCount() const;

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request,
                                 QIODevice *outgoingData = nullptr) override;

private:
    bool proxied(const QUrl &url) const;

    HttpConnectionPool *pool;
};

#endif // VDI_TRANSPORT_H
