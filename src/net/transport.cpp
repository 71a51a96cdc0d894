#include "net/transport.h"

#include "app/logging.h"
#include "net/httpparser.h"
#include "net/tlsfloor.h"
#include "session/api.h"

#include <QBasicTimer>
#include <QCoreApplication>
#include <QHostAddress>
#include <QLocale>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QThread>
#include <QTimer>
#include <QTimerEvent>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include <zlib.h>

namespace {

// The most read from a socket at one readiness event, and the most of a body
// held ahead of its reader before reading stops until it takes some.
constexpr qint64 readPiece = qint64(256) * 1024;
// The most inflated at once before the reader sees it.
constexpr qint64 inflatePiece = qint64(64) * 1024;
constexpr int connectionsPerOrigin = 6;
constexpr int idleMs = 60 * 1000;
constexpr int maxRedirects = 50;

QString originOf(const QUrl &url)
{
    const bool https = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    return url.scheme().toLower() + QLatin1String("://") + url.host().toLower() + QLatin1Char(':') +
           QString::number(url.port(https ? 443 : 80));
}

// host:port of a URL as a request names it (an IPv6 address in brackets,
// a name in its ASCII form).
QByteArray authorityOf(const QUrl &url, bool withDefaultPort)
{
    QByteArray authority;
    const QString name = url.host();
    QHostAddress address;
    if (address.setAddress(name))
        authority = address.protocol() == QAbstractSocket::IPv6Protocol ? '[' + name.toLatin1() + ']' : name.toLatin1();
    else
        authority = QUrl::toAce(name);
    const bool https = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    if (url.port() != -1 || withDefaultPort)
        authority += ':' + QByteArray::number(url.port(https ? 443 : 80));
    return authority;
}

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

QNetworkReply::NetworkError errorOfStatus(int status)
{
    switch (status) {
    case 400:
    case 418:
        return QNetworkReply::ProtocolInvalidOperationError;
    case 401:
        return QNetworkReply::AuthenticationRequiredError;
    case 403:
        return QNetworkReply::ContentAccessDenied;
    case 404:
        return QNetworkReply::ContentNotFoundError;
    case 405:
        return QNetworkReply::ContentOperationNotPermittedError;
    case 407:
        return QNetworkReply::ProxyAuthenticationRequiredError;
    case 409:
        return QNetworkReply::ContentConflictError;
    case 410:
        return QNetworkReply::ContentGoneError;
    case 500:
        return QNetworkReply::InternalServerError;
    case 501:
        return QNetworkReply::OperationNotImplementedError;
    case 503:
        return QNetworkReply::ServiceUnavailableError;
    default:
        if (status > 500)
            return QNetworkReply::UnknownServerError;
        if (status >= 400)
            return QNetworkReply::UnknownContentError;
        return QNetworkReply::ProtocolFailure;
    }
}

QString httpText(const char *text)
{
    return QCoreApplication::translate("QHttp", text);
}

// The thread every TLS connection of the process opens on, started at the
// first and stopped when the application object goes; a socket still
// opening then goes with the thread's end.
QThread *handshakes = nullptr;

QThread *handshakeThread()
{
    if (!handshakes) {
        handshakes = new QThread;
        handshakes->setObjectName(QStringLiteral("vdi-tls-handshakes"));
        handshakes->start();
        qAddPostRoutine([] {
            handshakes->quit();
            handshakes->wait();
            delete handshakes;
            handshakes = nullptr;
        });
    }
    return handshakes;
}

} // namespace

class BoundedReply;

// What a socket says while it lives on the handshake thread, carried to its
// connection on the window's thread with the values of that moment.
class SocketRelay : public QObject
{
    Q_OBJECT

public:
    explicit SocketRelay(QSslSocket *socket) : QObject(socket) {}

Q_SIGNALS:
    void failed(int error, const QString &text);
    // The handshake is done and the socket lives on the window's thread.
    void handedOver();
};

// One connection to one origin: carries one exchange at a time. A TLS
// connection opens (TCP, the handshake and the check of the server's
// certificate) on a thread of its own, so the window never waits for it
// (Qt's Windows TLS backend builds a store of every trusted CA for each
// handshake); once encrypted, its socket moves to the window's thread for
// the exchanges.
class HttpConnection : public QObject
{
public:
    // How a connection reaches its origin.
    enum class Route {
        Direct,
        Socks,   // through a SOCKS5 proxy (Qt's socket speaks it)
        Forward, // plain HTTP through an HTTP proxy: each request names its whole URL
        Tunnel,  // HTTPS through an HTTP proxy: a CONNECT tunnel, then TLS inside it
    };

    HttpConnection(HttpConnectionPool *pool, const QUrl &url, const QNetworkProxy &proxy, const QString &key);
    ~HttpConnection() override;

    void carry(BoundedReply *reply);
    // Drops the connection at once; it is never used again.
    void drop();
    // The reply took body bytes: go on reading where the connection stopped.
    void resume();

    bool isIdle() const { return !dropped && !current && readyToSend; }
    bool isDropped() const { return dropped; }
    bool isBusy() const { return !current.isNull(); }
    bool carriesBackground() const;
    bool wasUsed() const { return served > 0; }
    bool forwardsThroughProxy() const { return route == Route::Forward; }
    QString origin() const { return key; }

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void ready();
    void send();
    void readSome();
    void scheduleRead();
    // Feeds what is pending to the parser; false once the exchange has left
    // this connection (done, failed, dropped or paused).
    void process();
    void peerClosed();
    void socketFailed(QAbstractSocket::SocketError error, const QString &socketText);
    void sslErrorsFound(const QList<QSslError> &errors);
    void handshakeDone();
    void finishExchange(bool reusable);
    // The tunnel: the CONNECT request once the proxy is reached, its
    // answer (read by the same parser as every reply), then TLS inside.
    void openTunnel();
    void tunnelAnswer();
    void startEncryption();
    // The one place a proxy's demand for credentials (407) is met: the
    // client has none to give, so the request fails.
    void proxyAuthenticationRequired();

    HttpConnectionPool *pool;
    QString key;
    QString host;
    quint16 port;
    bool encrypted;
    Route route = Route::Direct;
    QString proxyHost;
    quint16 proxyPort = 0;
    bool tunnelling = false; // waiting for the proxy's answer to CONNECT
    QSslSocket *socket;
    SocketRelay *relay;
    QPointer<BoundedReply> current;
    std::unique_ptr<HttpResponseParser> parser;
    QByteArray pending; // read from the socket, not yet parsed (at most readPiece)
    qsizetype pendingOffset = 0;
    bool readyToSend = false;
    bool handshaking = false; // the socket lives on the handshake thread
    // Set when the connection is dropped, read on the handshake thread.
    std::shared_ptr<std::atomic<bool>> abandoned = std::make_shared<std::atomic<bool>>(false);
    QList<QSslError> expected; // the errors the reply expected before the handshake
    bool verifiesPeer = true;
    bool dropped = false;
    bool closedByPeer = false;
    bool readQueued = false;
    int inSocketSignal = 0;
    int served = 0;
    QBasicTimer idle;
};

class HttpConnectionPool : public QObject
{
public:
    explicit HttpConnectionPool(QObject *parent) : QObject(parent) {}
    ~HttpConnectionPool() override
    {
        std::vector<HttpConnection *> all;
        for (auto &entry : origins)
            all.insert(all.end(), entry.second.connections.begin(), entry.second.connections.end());
        origins.clear();
        for (HttpConnection *connection : all)
            connection->drop();
    }

    // Queues a reply for its origin; fresh: only a new connection may carry it.
    void enqueue(BoundedReply *reply, bool fresh);
    void forget(BoundedReply *reply);
    // A connection is free again (or gone): the next waiting reply goes.
    void released(HttpConnection *connection);
    void remove(HttpConnection *connection);
    int size() const
    {
        int count = 0;
        for (const auto &entry : origins)
            count += int(entry.second.connections.size());
        return count;
    }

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
};

// A reply read by the client's own transport.
class BoundedReply : public QNetworkReply
{
public:
    BoundedReply(HttpConnectionPool *pool, QNetworkAccessManager::Operation op, const QNetworkRequest &request,
                 const QByteArray &body, QObject *parent);
    ~BoundedReply() override;

    void abort() override;
    void close() override;
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return buffer.size() + QNetworkReply::bytesAvailable(); }
    void ignoreSslErrors() override { ignoreAllSslErrors = true; }

    // The connection's side.
    // absoluteForm: the request line names the whole URL (to an HTTP proxy).
    QByteArray requestBytes(bool absoluteForm) const;
    // The proxy the request takes (NoProxy for none); set before it starts.
    QNetworkProxy proxy;
    bool noSuitableProxy = false;
    QString connectionKey() const;
    bool headRequest() const { return operation() == QNetworkAccessManager::HeadOperation; }
    bool isBackground() const { return request().attribute(BackgroundRequestAttribute).toBool(); }
    bool wantsMore() const { return !isFinished() && !inflatePending() && buffer.size() < readPiece; }
    bool ignoresSslErrors() const { return ignoreAllSslErrors; }
    QList<QSslError> expectedErrors() const { return expectedSslErrors; }
    bool retried = false;
    // A request the server may have acted on goes once only: only a GET (or
    // HEAD), once, is sent again (a POST or PUT changes something on the
    // server, a login or a power operation, and would do so twice).
    bool mayResend() const
    {
        return !retried && (operation() == QNetworkAccessManager::GetOperation ||
                            operation() == QNetworkAccessManager::HeadOperation);
    }
    void attach(HttpConnection *connection) { carrier = connection; }
    void detach() { carrier = nullptr; }
    void wasEncrypted() { Q_EMIT encrypted(); }
    // The answer's headers; false when the exchange ends here (a redirect,
    // a refusal or an abort by a slot).
    bool headers(const HttpResponseParser &parser);
    void body(const char *data, qsizetype size);
    void bodyComplete();
    void fail(QNetworkReply::NetworkError code, const QString &text);
    void restartTransferTimer();

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    void sslConfigurationImplementation(QSslConfiguration &configuration) const override
    {
        configuration = request().sslConfiguration();
    }
    void setSslConfigurationImplementation(const QSslConfiguration &) override {}
    void ignoreSslErrorsImplementation(const QList<QSslError> &errors) override { expectedSslErrors = errors; }

private:
    void start();
    void pump();
    bool inflatePending() const { return inflating && (encodedOffset < encoded.size() || outputFull); }
    void finishNow();
    bool followRedirect(const HttpResponseParser &parser);
    bool startInflating(const QByteArray &coding);
    void endInflating();

    QPointer<HttpConnectionPool> pool;
    QPointer<HttpConnection> carrier;
    QByteArray outgoing;
    QByteArray buffer;  // body bytes the reader has not taken
    QByteArray encoded; // compressed bytes not yet inflated (at most one socket read)
    qsizetype encodedOffset = 0;
    z_stream inflater{};
    bool inflating = false;
    bool outputFull = false;
    bool triedRawDeflate = false;
    qint64 fedEncoded = 0;
    QByteArray streamStart; // the first compressed bytes, while a raw deflate may still be tried
    bool bodyEnded = false;
    bool ignoreAllSslErrors = false;
    QList<QSslError> expectedSslErrors;
    bool pumpQueued = false;
    int redirectsLeft = maxRedirects;
    int status = 0;
    QTimer transferTimer;
};

// --- the connection ------------------------------------------------------------------------

HttpConnection::HttpConnection(HttpConnectionPool *pool, const QUrl &url, const QNetworkProxy &proxy,
                               const QString &key)
    : QObject(pool), pool(pool), key(key), host(url.host()),
      encrypted(url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0), socket(new QSslSocket),
      relay(new SocketRelay(socket))
{
    port = quint16(url.port(encrypted ? 443 : 80));
    socket->setReadBufferSize(readPiece);
    switch (proxy.type()) {
    case QNetworkProxy::Socks5Proxy:
        route = Route::Socks;
        socket->setProxy(proxy);
        break;
    case QNetworkProxy::HttpProxy:
    case QNetworkProxy::HttpCachingProxy:
        route = encrypted ? Route::Tunnel : Route::Forward;
        proxyHost = proxy.hostName();
        proxyPort = proxy.port();
        socket->setProxy(QNetworkProxy::NoProxy);
        break;
    default:
        socket->setProxy(QNetworkProxy::NoProxy);
        break;
    }
    // Qt's socket (its TLS layer above all) must not be closed from inside
    // one of its own signals: each signal only notes what happened, and the
    // connection acts on it on the next turn of the event loop, where the
    // reply's slots may abort it.
    const auto later = [this](auto &&work) {
        QMetaObject::invokeMethod(this, std::forward<decltype(work)>(work), Qt::QueuedConnection);
    };
    // The socket's options and its error text are taken on the socket's own
    // thread (direct connections), the rest acted on here.
    QSslSocket *own = socket;
    SocketRelay *carrier = relay;
    connect(
        socket, &QSslSocket::connected, socket,
        [own] {
            own->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            own->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
        },
        Qt::DirectConnection);
    connect(
        socket, &QSslSocket::errorOccurred, relay,
        [own, carrier](QAbstractSocket::SocketError error) { Q_EMIT carrier->failed(int(error), own->errorString()); },
        Qt::DirectConnection);
    if (encrypted) {
        // Encrypted: the socket moves to the window's thread once the
        // handshake's own signal has returned, unless its connection was
        // dropped meanwhile; then it closes where it is.
        QThread *window = thread();
        const std::shared_ptr<std::atomic<bool>> gone = abandoned;
        connect(
            socket, &QSslSocket::encrypted, socket,
            [own, carrier, window, gone] {
                QMetaObject::invokeMethod(
                    own,
                    [own, carrier, window, gone] {
                        if (gone->load()) {
                            own->abort();
                            return;
                        }
                        own->moveToThread(window);
                        Q_EMIT carrier->handedOver();
                    },
                    Qt::QueuedConnection);
            },
            Qt::DirectConnection);
        connect(relay, &SocketRelay::handedOver, this, [this, later] { later([this] { handshakeDone(); }); });
        connect(socket, &QSslSocket::sslErrors, this, &HttpConnection::sslErrorsFound);
        if (route == Route::Tunnel)
            connect(socket, &QSslSocket::connected, this, [this, later] { later([this] { openTunnel(); }); });
    } else {
        connect(socket, &QSslSocket::connected, this, [this, later] { later([this] { ready(); }); });
    }
    connect(relay, &SocketRelay::failed, this, [this, later](int error, const QString &text) {
        later([this, error, text] { socketFailed(QAbstractSocket::SocketError(error), text); });
    });
    connect(socket, &QSslSocket::readyRead, this, &HttpConnection::scheduleRead);
    connect(socket, &QSslSocket::disconnected, this, [this] {
        closedByPeer = true;
        scheduleRead();
    });
}

HttpConnection::~HttpConnection()
{
    if (current)
        current->detach();
    if (socket) {
        socket->disconnect(this);
        relay->disconnect(this);
        if (handshaking) {
            socket->deleteLater();
        } else {
            socket->abort();
            delete socket;
        }
    }
}

bool HttpConnection::carriesBackground() const
{
    return current && current->isBackground();
}

void HttpConnection::carry(BoundedReply *reply)
{
    idle.stop();
    current = reply;
    reply->attach(this);
    parser = std::make_unique<HttpResponseParser>(reply->headRequest(), maxHeaderBytes, maxHeaderFields);
    if (readyToSend) {
        send();
        return;
    }
    if (handshaking || tunnelling || socket->state() != QAbstractSocket::UnconnectedState)
        return;
    if (encrypted) {
        QSslConfiguration configuration = reply->request().sslConfiguration();
        applyTlsFloor(configuration);
        configuration.setAllowedNextProtocols({QSslConfiguration::NextProtocolHttp1_1});
        socket->setSslConfiguration(configuration);
        expected = reply->expectedErrors();
        const QSslSocket::PeerVerifyMode mode = configuration.peerVerifyMode();
        verifiesPeer = mode == QSslSocket::VerifyPeer || mode == QSslSocket::AutoVerifyPeer;
        if (!expected.isEmpty())
            socket->ignoreSslErrors(expected);
        // On errors not expected beforehand the handshake waits for the
        // reply's slots (sslErrorsFound).
        socket->setPauseMode(QAbstractSocket::PauseOnSslErrors);
        if (route == Route::Tunnel) {
            // The proxy first; TLS starts inside the tunnel (startEncryption).
            tunnelling = true;
            socket->connectToHost(proxyHost, proxyPort);
            return;
        }
        handshaking = true;
        socket->moveToThread(handshakeThread());
        QSslSocket *opening = socket;
        const QString name = host;
        const quint16 at = port;
        QMetaObject::invokeMethod(
            opening, [opening, name, at] { opening->connectToHostEncrypted(name, at); }, Qt::QueuedConnection);
    } else if (route == Route::Forward) {
        socket->connectToHost(proxyHost, proxyPort);
    } else {
        socket->connectToHost(host, port);
    }
}

void HttpConnection::openTunnel()
{
    if (dropped || !current)
        return;
    QUrl target;
    target.setScheme(QStringLiteral("https"));
    target.setHost(host);
    target.setPort(port);
    const QByteArray authority = authorityOf(target, true);
    // The proxy's answer is a reply like any other, bounded the same way;
    // a 2xx answer to CONNECT has no body.
    parser = std::make_unique<HttpResponseParser>(true, maxHeaderBytes, maxHeaderFields);
    socket->write("CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority +
                  "\r\nUser-Agent: Mozilla/5.0\r\nProxy-Connection: keep-alive\r\n\r\n");
}

void HttpConnection::tunnelAnswer()
{
    // Until the answer is done: a 2xx one has no body, so it is done right
    // after its headers.
    while (!dropped && current && tunnelling) {
        const HttpResponseParser::Step step =
            parser->next(pending.constData() + pendingOffset, pending.size() - pendingOffset);
        pendingOffset += step.consumed;
        switch (step.kind) {
        case HttpResponseParser::Step::NeedMore:
            return;
        case HttpResponseParser::Step::Body:
            continue;
        case HttpResponseParser::Step::Headers: {
            const int status = parser->status();
            if (status == 407) {
                proxyAuthenticationRequired();
                return;
            }
            if (status < 200 || status > 299) {
                qCDebug(lcSession).noquote() << "transport: the proxy refused the tunnel =" << status;
                QPointer<BoundedReply> reply = current;
                drop();
                if (reply)
                    reply->fail(QNetworkReply::ProxyConnectionRefusedError, httpText("Proxy denied connection"));
                return;
            }
            continue;
        }
        case HttpResponseParser::Step::Done:
            // Nothing may follow the answer before TLS begins: the origin's
            // first bytes come only after the client's.
            if (pendingOffset < pending.size() || socket->bytesAvailable() > 0) {
                qCDebug(lcSession).noquote() << "transport: the proxy sent bytes after its answer";
                QPointer<BoundedReply> reply = current;
                drop();
                if (reply)
                    reply->fail(QNetworkReply::UnknownProxyError, httpText("Proxy protocol error"));
                return;
            }
            startEncryption();
            return;
        case HttpResponseParser::Step::Fault: {
            qCDebug(lcSession).noquote() << "transport: the proxy's answer refused =" << parser->fault();
            QPointer<BoundedReply> reply = current;
            drop();
            if (reply)
                reply->fail(QNetworkReply::UnknownProxyError, httpText("Proxy protocol error"));
            return;
        }
        }
    }
}

void HttpConnection::startEncryption()
{
    tunnelling = false;
    pending.clear();
    pendingOffset = 0;
    parser = std::make_unique<HttpResponseParser>(current->headRequest(), maxHeaderBytes, maxHeaderFields);
    // The socket is connected to the proxy: the peer to verify (and to
    // name in SNI) is the origin.
    socket->setPeerVerifyName(host);
    handshaking = true;
    socket->moveToThread(handshakeThread());
    QSslSocket *opening = socket;
    QMetaObject::invokeMethod(
        opening, [opening] { opening->startClientEncryption(); }, Qt::QueuedConnection);
}

void HttpConnection::proxyAuthenticationRequired()
{
    qCDebug(lcSession).noquote() << "transport: the proxy asks for credentials; none are given";
    QPointer<BoundedReply> reply = current;
    drop();
    if (reply)
        reply->fail(QNetworkReply::ProxyAuthenticationRequiredError, httpText("Proxy requires authentication"));
}

void HttpConnection::handshakeDone()
{
    handshaking = false;
    if (dropped)
        return;
    // A protocol or a chain the platform accepted may still fall below the
    // client's floor: it fails as an untrusted certificate does, before
    // anything is sent.
    const QString weak = tlsFloorFault(socket->sessionProtocol(), socket->peerCertificateChain());
    if (!weak.isEmpty()) {
        qCDebug(lcSession).noquote() << "transport: below the TLS floor =" << weak;
        socketFailed(QAbstractSocket::SslHandshakeFailedError,
                     QSslError(QSslError::CertificateUntrusted).errorString());
        return;
    }
    if (current)
        current->wasEncrypted();
    if (dropped)
        return;
    ready();
    // Anything that came while the socket moved.
    if (!dropped)
        scheduleRead();
}

void HttpConnection::sslErrorsFound(const QList<QSslError> &errors)
{
    if (dropped || !socket)
        return;
    bool ignore = false;
    if (current) {
        // Direct from the socket's signal once it lives here (a
        // renegotiation): a slot that drops the connection must not close
        // the socket inside it.
        ++inSocketSignal;
        Q_EMIT current->sslErrors(errors);
        --inSocketSignal;
        ignore = !dropped && current && current->ignoresSslErrors();
    }
    if (dropped)
        return;
    // The socket paused on errors that were not all expected: it goes on
    // if a slot ignored them, else it fails with its own handshake error.
    const bool allExpected =
        std::all_of(errors.begin(), errors.end(), [this](const QSslError &error) { return expected.contains(error); });
    if (!verifiesPeer || allExpected)
        return;
    QSslSocket *paused = socket;
    QMetaObject::invokeMethod(
        paused,
        [paused, ignore] {
            if (ignore)
                paused->ignoreSslErrors();
            paused->resume();
        },
        Qt::QueuedConnection);
}

void HttpConnection::ready()
{
    if (dropped)
        return;
    readyToSend = true;
    if (current)
        send();
}

void HttpConnection::send()
{
    socket->write(current->requestBytes(route == Route::Forward));
    current->restartTransferTimer();
}

void HttpConnection::drop()
{
    if (dropped)
        return;
    dropped = true;
    idle.stop();
    if (current) {
        current->detach();
        current = nullptr;
    }
    socket->disconnect(this);
    relay->disconnect(this);
    if (handshaking) {
        // Still on the handshake thread, or moved here just now: it closes
        // at once where it lives, and goes.
        abandoned->store(true);
        QSslSocket *closing = socket;
        socket = nullptr;
        if (closing->thread() == thread()) {
            closing->abort();
        } else {
            QMetaObject::invokeMethod(
                closing, [closing] { closing->abort(); }, Qt::QueuedConnection);
        }
        closing->deleteLater();
    } else if (inSocketSignal > 0) {
        // Inside the socket's own signal: it closes once that has returned.
        QSslSocket *closing = socket;
        socket = nullptr;
        QMetaObject::invokeMethod(
            closing,
            [closing] {
                closing->abort();
                closing->deleteLater();
            },
            Qt::QueuedConnection);
    } else {
        socket->abort();
        socket->deleteLater();
        socket = nullptr;
    }
    pool->remove(this);
    deleteLater();
}

void HttpConnection::resume()
{
    if (!dropped && current)
        scheduleRead();
}

void HttpConnection::scheduleRead()
{
    // A socket on the handshake thread is not read from here; what came
    // meanwhile is read once it has moved.
    if (readQueued || handshaking || dropped)
        return;
    readQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            readQueued = false;
            readSome();
        },
        Qt::QueuedConnection);
}

void HttpConnection::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == idle.timerId())
        drop();
    else
        QObject::timerEvent(event);
}

// One readiness event: at most readPiece bytes from the socket, then, while
// more waits, the rest on a later turn of the event loop, so the window's
// timers always get their turn.
void HttpConnection::readSome()
{
    if (dropped)
        return;
    if (!current) {
        // An idle connection the server closed or sent something on: it
        // cannot carry another exchange.
        if (closedByPeer || socket->bytesAvailable() > 0)
            drop();
        return;
    }
    if (pendingOffset >= pending.size()) {
        pending = socket->read(readPiece);
        pendingOffset = 0;
    }
    // A reply's slots run inside process(); one that opens a modal box runs
    // an event loop there, in which this connection, once dropped, may be
    // deleted.
    const QPointer<HttpConnection> alive(this);
    process();
    // (A tunnel that has just started TLS: the socket is on its way to the
    // handshake thread.)
    if (!alive || dropped || !current || handshaking)
        return;
    if (pendingOffset < pending.size() || socket->bytesAvailable() > 0) {
        if (current->wantsMore())
            scheduleRead();
        return;
    }
    if (closedByPeer)
        peerClosed();
}

void HttpConnection::process()
{
    if (tunnelling) {
        tunnelAnswer();
        return;
    }
    // The reply's slots run on each step (see readSome).
    const QPointer<HttpConnection> alive(this);
    while (alive && !dropped && current && current->wantsMore() && pendingOffset < pending.size()) {
        const HttpResponseParser::Step step =
            parser->next(pending.constData() + pendingOffset, pending.size() - pendingOffset);
        pendingOffset += step.consumed;
        switch (step.kind) {
        case HttpResponseParser::Step::NeedMore:
            break;
        case HttpResponseParser::Step::Headers:
            if (route == Route::Forward && parser->status() == 407) {
                proxyAuthenticationRequired();
                return;
            }
            if (!current->headers(*parser))
                return;
            continue;
        case HttpResponseParser::Step::Body:
            current->body(step.body, step.bodySize);
            continue;
        case HttpResponseParser::Step::Done:
            finishExchange(parser->keepAlive() && pendingOffset >= pending.size() && socket->bytesAvailable() == 0);
            return;
        case HttpResponseParser::Step::Fault: {
            qCDebug(lcSession).noquote() << "transport: reply refused =" << parser->fault() << current->url().path();
            QPointer<BoundedReply> reply = current;
            drop();
            if (reply)
                reply->fail(QNetworkReply::ProtocolFailure, parser->fault());
            return;
        }
        }
    }
    // A reply complete with its last bytes (a body without length read to
    // its declared end, say) ends here even when no more bytes come.
    if (!dropped && current && parser->finished())
        finishExchange(parser->keepAlive() && socket->bytesAvailable() == 0);
}

void HttpConnection::finishExchange(bool reusable)
{
    // Taken over, not copied: one guard for the reply from here on.
    QPointer<BoundedReply> reply;
    reply.swap(current);
    if (reply)
        reply->detach();
    ++served;
    pending.clear();
    pendingOffset = 0;
    if (!reusable || closedByPeer) {
        drop();
    } else {
        idle.start(idleMs, this);
    }
    if (reply)
        reply->bodyComplete();
    if (!dropped)
        pool->released(this);
}

void HttpConnection::peerClosed()
{
    if (dropped || !current)
        return;
    if (!parser->started() && served > 0 && current->mayResend()) {
        // The server closed this kept connection while it was idle, before
        // any byte of the answer: a GET goes once more, on a fresh
        // connection (dropping the connection leaves the reply as it is).
        BoundedReply *reply = current;
        reply->retried = true;
        drop();
        pool->enqueue(reply, true);
        return;
    }
    if (parser->closed().kind == HttpResponseParser::Step::Done) {
        finishExchange(false);
        return;
    }
    QPointer<BoundedReply> reply = current;
    drop();
    if (reply)
        reply->fail(QNetworkReply::RemoteHostClosedError, httpText("Connection closed"));
}

void HttpConnection::socketFailed(QAbstractSocket::SocketError error, const QString &socketText)
{
    if (dropped)
        return;
    if (error == QAbstractSocket::RemoteHostClosedError && !handshaking) {
        closedByPeer = true;
        readSome();
        return;
    }
    if (!current) {
        drop();
        return;
    }
    if (!parser->started() && served > 0 && current->mayResend() && readyToSend) {
        BoundedReply *reply = current;
        reply->retried = true;
        drop();
        pool->enqueue(reply, true);
        return;
    }
    QPointer<BoundedReply> reply = current;
    QNetworkReply::NetworkError code = QNetworkReply::UnknownNetworkError;
    QString text = socketText;
    switch (error) {
    case QAbstractSocket::RemoteHostClosedError:
        code = QNetworkReply::RemoteHostClosedError;
        text = httpText("Connection closed");
        break;
    case QAbstractSocket::ConnectionRefusedError:
        code = proxyHost.isEmpty() ? QNetworkReply::ConnectionRefusedError : QNetworkReply::ProxyConnectionRefusedError;
        text = httpText("Connection refused");
        break;
    case QAbstractSocket::HostNotFoundError:
        code = proxyHost.isEmpty() ? QNetworkReply::HostNotFoundError : QNetworkReply::ProxyNotFoundError;
        text = httpText("Host %1 not found").arg(proxyHost.isEmpty() ? host : proxyHost);
        break;
    case QAbstractSocket::ProxyAuthenticationRequiredError:
        // A SOCKS5 proxy that wants credentials: none are given.
        code = QNetworkReply::ProxyAuthenticationRequiredError;
        break;
    case QAbstractSocket::ProxyConnectionRefusedError:
    case QAbstractSocket::ProxyConnectionClosedError:
        code = QNetworkReply::ProxyConnectionRefusedError;
        break;
    case QAbstractSocket::ProxyNotFoundError:
        code = QNetworkReply::ProxyNotFoundError;
        break;
    case QAbstractSocket::ProxyProtocolError:
    case QAbstractSocket::ProxyConnectionTimeoutError:
        code = QNetworkReply::UnknownProxyError;
        break;
    case QAbstractSocket::SocketTimeoutError:
        code = QNetworkReply::TimeoutError;
        break;
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        code = QNetworkReply::SslHandshakeFailedError;
        text = httpText("SSL handshake failed") + QStringLiteral(": ") + socketText;
        break;
    default:
        break;
    }
    drop();
    if (reply)
        reply->fail(code, text);
}

// --- the pool ------------------------------------------------------------------------------

void HttpConnectionPool::enqueue(BoundedReply *reply, bool fresh)
{
    const QString key = reply->connectionKey();
    Origin &origin = origins[key];
    (reply->isBackground() ? origin.background : origin.queue).push_back({reply, fresh});
    dispatch(key);
}

void HttpConnectionPool::forget(BoundedReply *reply)
{
    for (auto &entry : origins) {
        for (std::deque<Waiting> *queue : {&entry.second.queue, &entry.second.background}) {
            for (Waiting &waiting : *queue) {
                if (waiting.reply == reply)
                    waiting.reply = nullptr;
            }
        }
    }
}

void HttpConnectionPool::released(HttpConnection *connection)
{
    dispatch(connection->origin());
}

void HttpConnectionPool::remove(HttpConnection *connection)
{
    const auto found = origins.find(connection->origin());
    if (found == origins.end())
        return;
    auto &connections = found->second.connections;
    connections.erase(std::remove(connections.begin(), connections.end(), connection), connections.end());
    // A place is free: the next waiting reply may take it, once the caller
    // is done.
    const QString key = connection->origin();
    QMetaObject::invokeMethod(
        this, [this, key] { dispatch(key); }, Qt::QueuedConnection);
}

void HttpConnectionPool::dispatch(const QString &key)
{
    const auto found = origins.find(key);
    if (found == origins.end())
        return;
    Origin &origin = found->second;
    // What the user asked for first; the window's own queries only once
    // nothing of the user's waits.
    if (serve(origin, origin.queue, false, key))
        serve(origin, origin.background, true, key);
    if (origin.connections.empty() && origin.queue.empty() && origin.background.empty())
        origins.erase(found);
}

bool HttpConnectionPool::serve(Origin &origin, std::deque<Waiting> &queue, bool background, const QString &key)
{
    while (!queue.empty()) {
        Waiting &next = queue.front();
        if (!next.reply || next.reply->isFinished()) {
            queue.pop_front();
            continue;
        }
        // The window's own queries leave connections free for the user's.
        if (background && std::count_if(origin.connections.begin(), origin.connections.end(), [](HttpConnection *c) {
                              return c->carriesBackground();
                          }) >= backgroundConnections)
            return false;
        HttpConnection *chosen = nullptr;
        if (!next.fresh) {
            for (HttpConnection *connection : origin.connections) {
                if (connection->isIdle()) {
                    chosen = connection;
                    break;
                }
            }
        }
        if (!chosen && int(origin.connections.size()) >= connectionsPerOrigin) {
            // Full: an idle connection makes way for a fresh one.
            for (HttpConnection *connection : origin.connections) {
                if (!connection->isBusy()) {
                    connection->drop();
                    break;
                }
            }
        }
        if (!chosen && int(origin.connections.size()) < connectionsPerOrigin) {
            chosen = new HttpConnection(this, next.reply->url(), next.reply->proxy, key);
            origin.connections.push_back(chosen);
        }
        if (!chosen)
            return false;
        BoundedReply *reply = next.reply;
        queue.pop_front();
        chosen->carry(reply);
    }
    return true;
}

// --- the reply -----------------------------------------------------------------------------

BoundedReply::BoundedReply(HttpConnectionPool *pool, QNetworkAccessManager::Operation op,
                           const QNetworkRequest &request, const QByteArray &body, QObject *parent)
    : QNetworkReply(parent), pool(pool), outgoing(body)
{
    setRequest(request);
    setUrl(request.url());
    setOperation(op);
    QNetworkReply::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    redirectsLeft = request.maximumRedirectsAllowed();
    transferTimer.setSingleShot(true);
    connect(&transferTimer, &QTimer::timeout, this, [this] {
        qCDebug(lcSession).noquote() << "transport: transfer time-out =" << url().path();
        abort();
    });
    // Qt's replies start on the next turn of the event loop, once the
    // caller has connected to them.
    QMetaObject::invokeMethod(
        this, [this] { start(); }, Qt::QueuedConnection);
}

BoundedReply::~BoundedReply()
{
    if (carrier)
        carrier->drop();
    if (pool)
        pool->forget(this);
    endInflating();
}

void BoundedReply::start()
{
    if (isFinished() || !pool)
        return;
    if (const auto *manager = qobject_cast<const BoundedNetworkAccessManager *>(parent())) {
        bool usable = true;
        proxy = manager->proxyFor(url(), &usable);
        if (!usable) {
            fail(QNetworkReply::ProxyNotFoundError, httpText("No suitable proxy found"));
            return;
        }
    }
    restartTransferTimer();
    pool->enqueue(this, false);
}

void BoundedReply::restartTransferTimer()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 7, 0)
    const int timeout = int(request().transferTimeoutAsDuration().count());
#else
    const int timeout = request().transferTimeout();
#endif
    if (timeout > 0 && !isFinished())
        transferTimer.start(timeout);
}

QString BoundedReply::connectionKey() const
{
    QString key = originOf(url());
    if (proxy.type() != QNetworkProxy::NoProxy)
        key += QStringLiteral(" via %1 %2:%3 %4")
                   .arg(int(proxy.type()))
                   .arg(proxy.hostName())
                   .arg(proxy.port())
                   .arg(proxy.user());
    return key;
}

QByteArray BoundedReply::requestBytes(bool absoluteForm) const
{
    const QNetworkRequest &sent = request();
    const QUrl &target = url();
    QByteArray verb;
    switch (operation()) {
    case QNetworkAccessManager::HeadOperation:
        verb = "HEAD";
        break;
    case QNetworkAccessManager::PostOperation:
        verb = "POST";
        break;
    case QNetworkAccessManager::PutOperation:
        verb = "PUT";
        break;
    default:
        verb = "GET";
        break;
    }
    QByteArray path = target.path(QUrl::FullyEncoded).toLatin1();
    if (path.isEmpty())
        path = "/";
    if (target.hasQuery())
        path += '?' + target.query(QUrl::FullyEncoded).toLatin1();
    if (absoluteForm)
        path = target.scheme().toLower().toLatin1() + "://" + authorityOf(target, false) + path;

    QByteArray bytes = verb + ' ' + path + " HTTP/1.1\r\n";
    const QList<QByteArray> names = sent.rawHeaderList();
    const auto has = [&names](const char *name) {
        for (const QByteArray &present : names) {
            if (present.compare(name, Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    };
    if (!has("Host"))
        bytes += "Host: " + authorityOf(target, false) + "\r\n";
    for (const QByteArray &name : names) {
        // A body's length is the body's own.
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
            continue;
        bytes += name + ": " + sent.rawHeader(name) + "\r\n";
    }
    if (!has("Connection"))
        bytes += "Connection: Keep-Alive\r\n";
    if (!has("Accept-Encoding"))
        bytes += "Accept-Encoding: gzip, deflate\r\n";
    if (!has("Accept-Language")) {
        const QString locale = QLocale::system().name().replace(QLatin1Char('_'), QLatin1Char('-'));
        QString language;
        if (locale == QLatin1String("C"))
            language = QStringLiteral("en,*");
        else if (locale.startsWith(QLatin1String("en-")))
            language = locale + QLatin1String(",*");
        else
            language = locale + QLatin1String(",en,*");
        bytes += "Accept-Language: " + language.toLatin1() + "\r\n";
    }
    if (!has("User-Agent"))
        bytes += "User-Agent: Mozilla/5.0\r\n";
    if (operation() == QNetworkAccessManager::PostOperation || operation() == QNetworkAccessManager::PutOperation)
        bytes += "Content-Length: " + QByteArray::number(outgoing.size()) + "\r\n";
    bytes += "\r\n";
    bytes += outgoing;
    return bytes;
}

bool BoundedReply::headers(const HttpResponseParser &parser)
{
    status = parser.status();
    restartTransferTimer();
    const QVariant policy = request().attribute(QNetworkRequest::RedirectPolicyAttribute);
    const auto redirectPolicy =
        policy.isValid() ? policy.value<QNetworkRequest::RedirectPolicy>() : QNetworkRequest::NoLessSafeRedirectPolicy;
    if (isRedirect(status) && redirectPolicy != QNetworkRequest::ManualRedirectPolicy &&
        redirectPolicy != QNetworkRequest::UserVerifiedRedirectPolicy)
        return followRedirect(parser);

    // Repeated fields are joined as Qt joins them.
    QList<QPair<QByteArray, QByteArray>> joined;
    QByteArray coding;
    const bool decompress = request().rawHeader("Accept-Encoding").isEmpty();
    for (const auto &field : parser.fields()) {
        if (decompress && field.first.compare("Content-Encoding", Qt::CaseInsensitive) == 0)
            coding = field.second.trimmed().toLower();
        bool merged = false;
        const bool length = field.first.compare("Content-Length", Qt::CaseInsensitive) == 0;
        for (auto &existing : joined) {
            if (existing.first.compare(field.first, Qt::CaseInsensitive) == 0) {
                // The same length repeated (the parser allows no other) is
                // one length.
                if (length)
                    existing.second = QByteArray::number(parser.contentLength());
                else
                    existing.second +=
                        (field.first.compare("Set-Cookie", Qt::CaseInsensitive) == 0 ? "\n" : ", ") + field.second;
                merged = true;
                break;
            }
        }
        if (!merged)
            joined.append(length ? qMakePair(field.first, QByteArray::number(parser.contentLength())) : field);
    }
    const bool compressed = !coding.isEmpty() && coding != "identity";
    for (const auto &field : joined) {
        // An inflated body has no declared length.
        if (compressed && field.first.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            setAttribute(QNetworkRequest::OriginalContentLengthAttribute, field.second.toLongLong());
            continue;
        }
        setRawHeader(field.first, field.second);
    }
    setAttribute(QNetworkRequest::HttpStatusCodeAttribute, status);
    setAttribute(QNetworkRequest::HttpReasonPhraseAttribute, QString::fromLatin1(parser.reasonPhrase()));
    setAttribute(QNetworkRequest::ConnectionEncryptedAttribute,
                 url().scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0);
    setAttribute(QNetworkRequest::Http2WasUsedAttribute, false);
    setAttribute(QNetworkRequest::HttpPipeliningWasUsedAttribute, false);
    if (compressed && !startInflating(coding)) {
        if (carrier)
            carrier->drop();
        fail(QNetworkReply::UnknownContentError,
             httpText("Failed to initialize decompression: %1").arg(QString::fromLatin1(coding)));
        return false;
    }
    QPointer<BoundedReply> self = this;
    Q_EMIT metaDataChanged();
    return self && !isFinished() && carrier;
}

bool BoundedReply::followRedirect(const HttpResponseParser &parser)
{
    QUrl target;
    for (const auto &field : parser.fields()) {
        if (field.first.compare("Location", Qt::CaseInsensitive) == 0) {
            target = QUrl::fromEncoded(field.second);
            break;
        }
    }
    if (carrier)
        carrier->drop();
    if (!target.isValid()) {
        fail(QNetworkReply::ProtocolUnknownError, httpText("Unknown protocol specified"));
        return false;
    }
    if (redirectsLeft <= 0) {
        fail(QNetworkReply::TooManyRedirectsError, httpText("Too many redirects"));
        return false;
    }
    if (target.isRelative())
        target = url().resolved(target);
    const QString scheme = target.scheme();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        fail(QNetworkReply::ProtocolUnknownError, httpText("Unknown protocol specified"));
        return false;
    }
    const auto policy =
        request().attribute(QNetworkRequest::RedirectPolicyAttribute).value<QNetworkRequest::RedirectPolicy>();
    const QUrl prior = url();
    if (policy == QNetworkRequest::SameOriginRedirectPolicy &&
        (prior.host() != target.host() || prior.scheme() != target.scheme() || prior.port() != target.port())) {
        qCDebug(lcSession).noquote() << "transport: redirect to another origin refused =" << prior.path();
        fail(QNetworkReply::InsecureRedirectError, httpText("Insecure redirect"));
        return false;
    }
    if (policy != QNetworkRequest::SameOriginRedirectPolicy && prior.scheme() == QLatin1String("https") &&
        scheme == QLatin1String("http")) {
        fail(QNetworkReply::InsecureRedirectError, httpText("Insecure redirect"));
        return false;
    }
    --redirectsLeft;
    QNetworkRequest next = request();
    next.setUrl(target);
    next.setMaximumRedirectsAllowed(redirectsLeft);
    if (status != 307 && status != 308 && operation() != QNetworkAccessManager::HeadOperation) {
        // 301, 302 and 303 go on as a GET, without the body.
        setOperation(QNetworkAccessManager::GetOperation);
        outgoing.clear();
        next.setHeader(QNetworkRequest::ContentLengthHeader, QVariant());
        next.setHeader(QNetworkRequest::ContentTypeHeader, QVariant());
    }
    setRequest(next);
    setUrl(target);
    retried = false;
    QMetaObject::invokeMethod(
        this, [this] { start(); }, Qt::QueuedConnection);
    Q_EMIT redirected(target);
    return false;
}

bool BoundedReply::startInflating(const QByteArray &coding)
{
    // As Qt reads them: a gzip or zlib stream by its header, and for a
    // "deflate" without one, raw deflate (see pump).
    if (coding != "gzip" && coding != "x-gzip" && coding != "deflate")
        return false;
    inflater = z_stream{};
    if (inflateInit2(&inflater, MAX_WBITS + 32) != Z_OK)
        return false;
    inflating = true;
    return true;
}

void BoundedReply::endInflating()
{
    if (inflating) {
        inflateEnd(&inflater);
        inflating = false;
    }
}

void BoundedReply::body(const char *data, qsizetype size)
{
    restartTransferTimer();
    if (!inflating) {
        buffer.append(data, size);
        Q_EMIT readyRead();
        return;
    }
    encoded = QByteArray(data, size);
    encodedOffset = 0;
    fedEncoded += size;
    if (fedEncoded <= 1024 && !triedRawDeflate)
        streamStart += encoded;
    pump();
}

// Inflates the pending compressed bytes a piece at a time, handing each
// piece to the reader before the next, while the reader keeps up.
void BoundedReply::pump()
{
    QPointer<BoundedReply> self = this;
    while (!isFinished() && inflatePending() && buffer.size() < inflatePiece) {
        qsizetype produced = 0;
        while (produced < inflatePiece && inflatePending()) {
            char out[16 * 1024];
            inflater.next_in = reinterpret_cast<Bytef *>(encoded.data() + encodedOffset);
            inflater.avail_in = uInt(encoded.size() - encodedOffset);
            inflater.next_out = reinterpret_cast<Bytef *>(out);
            inflater.avail_out = uInt(sizeof out);
            const int result = inflate(&inflater, Z_NO_FLUSH);
            encodedOffset = encoded.size() - qsizetype(inflater.avail_in);
            const qsizetype got = qsizetype(sizeof out) - qsizetype(inflater.avail_out);
            outputFull = inflater.avail_out == 0;
            buffer.append(out, got);
            produced += got;
            if (result == Z_STREAM_END) {
                // Bytes after the end of a stream start another, as Qt
                // reads them.
                outputFull = false;
                inflateReset(&inflater);
                continue;
            }
            const bool firstPiece = fedEncoded == encoded.size();
            if (result == Z_DATA_ERROR && !triedRawDeflate && inflater.total_out == 0 &&
                (firstPiece || fedEncoded <= 1024)) {
                // No zlib or gzip header: raw deflate, from the first byte.
                triedRawDeflate = true;
                inflateEnd(&inflater);
                inflater = z_stream{};
                if (inflateInit2(&inflater, -MAX_WBITS) != Z_OK) {
                    inflating = false;
                    fail(QNetworkReply::ProtocolFailure, httpText("Data corrupted"));
                    return;
                }
                if (!firstPiece)
                    encoded = streamStart;
                encodedOffset = 0;
                streamStart.clear();
                continue;
            }
            if (result == Z_BUF_ERROR) {
                outputFull = false;
                break;
            }
            if (result != Z_OK) {
                qCDebug(lcSession).noquote() << "transport: compressed body corrupted =" << url().path();
                if (carrier)
                    carrier->drop();
                fail(QNetworkReply::ProtocolFailure, httpText("Data corrupted"));
                return;
            }
        }
        if (produced == 0)
            break;
        Q_EMIT readyRead();
        if (!self)
            return;
    }
    if (isFinished() || inflatePending())
        return;
    encoded.clear();
    encodedOffset = 0;
    if (bodyEnded)
        finishNow();
    else if (carrier)
        carrier->resume();
}

void BoundedReply::bodyComplete()
{
    bodyEnded = true;
    if (inflatePending())
        return; // pump finishes once the rest is inflated
    finishNow();
}

void BoundedReply::finishNow()
{
    if (isFinished())
        return;
    transferTimer.stop();
    endInflating();
    if (status >= 400) {
        const QString text =
            httpText("Error transferring %1 - server replied: %2")
                .arg(url().toString(), attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString());
        setError(errorOfStatus(status), text);
        QPointer<BoundedReply> self = this;
        Q_EMIT errorOccurred(error());
        if (!self || isFinished())
            return;
    }
    setFinished(true);
    Q_EMIT readChannelFinished();
    Q_EMIT finished();
}

void BoundedReply::fail(QNetworkReply::NetworkError code, const QString &text)
{
    if (isFinished())
        return;
    transferTimer.stop();
    if (carrier)
        carrier->drop();
    if (pool)
        pool->forget(this);
    endInflating();
    encoded.clear();
    encodedOffset = 0;
    setError(code, text);
    QPointer<BoundedReply> self = this;
    Q_EMIT errorOccurred(code);
    if (!self || isFinished())
        return;
    setFinished(true);
    Q_EMIT finished();
}

void BoundedReply::abort()
{
    if (isFinished())
        return;
    // The connection goes first, so nothing more arrives while the slots run.
    if (carrier)
        carrier->drop();
    QNetworkReply::close();
    fail(QNetworkReply::OperationCanceledError, QCoreApplication::translate("QNetworkReply", "Operation canceled"));
}

void BoundedReply::close()
{
    abort();
    QNetworkReply::close();
}

qint64 BoundedReply::readData(char *data, qint64 maxSize)
{
    const qint64 taken = qMin<qint64>(maxSize, buffer.size());
    if (taken > 0) {
        std::memcpy(data, buffer.constData(), std::size_t(taken));
        buffer.remove(0, qsizetype(taken));
    }
    if (buffer.isEmpty() && !isFinished() && !pumpQueued && (inflatePending() || carrier)) {
        // The reader has caught up: inflate or read on, on the next turn.
        pumpQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                pumpQueued = false;
                if (inflatePending())
                    pump();
                else if (carrier)
                    carrier->resume();
            },
            Qt::QueuedConnection);
    }
    if (taken == 0 && isFinished())
        return -1;
    return taken;
}

// --- the manager ---------------------------------------------------------------------------

BoundedNetworkAccessManager::BoundedNetworkAccessManager(QObject *parent)
    : QNetworkAccessManager(parent), pool(new HttpConnectionPool(this))
{
}

BoundedNetworkAccessManager::~BoundedNetworkAccessManager()
{
    delete pool;
    pool = nullptr;
}

int BoundedNetworkAccessManager::connectionCount() const
{
    return pool ? pool->size() : 0;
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

QNetworkProxy chooseProxy(const QList<QNetworkProxy> &proxies, const QUrl &url, bool *usable)
{
    const bool https = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    if (usable)
        *usable = true;
    if (proxies.isEmpty())
        return QNetworkProxy(QNetworkProxy::NoProxy);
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
            break;
        default:
            break;
        }
    }
    if (usable)
        *usable = false;
    return QNetworkProxy(QNetworkProxy::NoProxy);
}

QNetworkReply *BoundedNetworkAccessManager::createRequest(Operation op, const QNetworkRequest &request,
                                                          QIODevice *outgoingData)
{
    const QString scheme = request.url().scheme().toLower();
    const bool web = scheme == QLatin1String("http") || scheme == QLatin1String("https");
    const bool known = op == GetOperation || op == PostOperation || op == PutOperation;
    if (!pool || !web || !known) {
        // Qt's own path keeps the same floor: the protocol, and the chain
        // judged once encrypted, before Qt sends the request.
        QNetworkRequest floored = request;
        QSslConfiguration configuration = floored.sslConfiguration();
        applyTlsFloor(configuration);
        floored.setSslConfiguration(configuration);
        QNetworkReply *reply = QNetworkAccessManager::createRequest(op, floored, outgoingData);
        connect(reply, &QNetworkReply::encrypted, reply, [reply] {
            const QSslConfiguration session = reply->sslConfiguration();
            const QString weak = tlsFloorFault(session.sessionProtocol(), session.peerCertificateChain());
            if (weak.isEmpty())
                return;
            qCDebug(lcSession).noquote() << "transport: below the TLS floor =" << weak;
            reply->abort();
        });
        return reply;
    }
    const QByteArray body = outgoingData ? outgoingData->readAll() : QByteArray();
    QNetworkRequest sent = request;
#if QT_VERSION >= QT_VERSION_CHECK(6, 7, 0)
    if (sent.transferTimeoutAsDuration().count() == 0 && transferTimeoutAsDuration().count() > 0)
        sent.setTransferTimeout(transferTimeoutAsDuration());
#else
    if (sent.transferTimeout() == 0 && transferTimeout() > 0)
        sent.setTransferTimeout(transferTimeout());
#endif
    return new BoundedReply(pool, op, sent, body, this);
}

#include "transport.moc"
