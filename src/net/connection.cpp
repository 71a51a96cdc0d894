#include "net/connection.h"

#include "net/logging.h"
#include "net/pool.h"
#include "net/reply.h"
#include "net/tlsfloor.h"
#include "net/wire.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QSslConfiguration>
#include <QThread>
#include <QTimerEvent>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>
#include <tuple>
#include <utility>

using wire::httpText;
using wire::readPiece;

namespace {

constexpr int idleMs = 60 * 1000;
// How long the application's end waits for the handshake thread once every
// socket on it is aborted: the thread then only has to leave its event loop,
// unless a handshake's own work (the platform's build of its CA store, say)
// holds it.
constexpr int handshakesEndMs = 5000;

// The thread every TLS connection of the process opens on, started at the
// first and ended when the application object goes (endTlsHandshakes),
// with the sockets that live on it meanwhile. It is a thread of the C++
// library that Qt adopts, not a QThread: its end is waited for whole
// (joined), with what its libraries free as the thread ends (the TLS
// library's state of the thread). A QThread's wait ends once its event loop
// has returned, while the thread still has that to do, and the process's end
// that follows would free the same library under it.
struct Handshakes {
    std::thread worker;
    QThread *thread = nullptr;   // Qt's side of the worker
    QEventLoop *loop = nullptr;  // its loop, on the thread: the end is posted to it
    std::future<void> loopEnded; // ready once the loop has returned
    QMutex mutex;
    QSet<QObject *> sockets; // QSslSocket, guarded by mutex
};

Handshakes &handshakes()
{
    // Never destroyed: a thread left to the process's end may still use it.
    static auto *const shared = new Handshakes;
    return *shared;
}

// Starts the thread and waits until its loop can take events.
void startHandshakeThread(Handshakes &shared)
{
    std::promise<std::pair<QThread *, QEventLoop *>> started;
    std::future<std::pair<QThread *, QEventLoop *>> running = started.get_future();
    std::promise<void> ended;
    shared.loopEnded = ended.get_future();
    shared.worker = std::thread([started = std::move(started), ended = std::move(ended)]() mutable {
        QThread::currentThread()->setObjectName(QStringLiteral("vdi-tls-handshakes"));
        QEventLoop loop; // gives the thread its event dispatcher
        started.set_value({QThread::currentThread(), &loop});
        loop.exec();
        // What was left to delete on the thread goes with its loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ended.set_value();
    });
    std::tie(shared.thread, shared.loop) = running.get();
}

// Moves the socket to the handshake thread, starting the thread if needed.
void toHandshakeThread(QSslSocket *socket)
{
    Handshakes &shared = handshakes();
    if (!shared.thread) {
        static bool endsWithApplication = false;
        if (!std::exchange(endsWithApplication, true))
            qAddPostRoutine([] { endTlsHandshakes(handshakesEndMs); });
        startHandshakeThread(shared);
    }
    {
        const QMutexLocker locker(&shared.mutex);
        shared.sockets.insert(socket);
    }
    socket->moveToThread(shared.thread);
}

// The socket left the handshake thread, or is gone.
void offHandshakeThread(QObject *socket)
{
    Handshakes &shared = handshakes();
    const QMutexLocker locker(&shared.mutex);
    shared.sockets.remove(socket);
}

} // namespace

QThread *tlsHandshakeThread()
{
    return handshakes().thread;
}

bool endTlsHandshakes(int boundMs)
{
    Handshakes &shared = handshakes();
    if (!shared.thread)
        return true;
    shared.thread = nullptr;
    QEventLoop *loop = std::exchange(shared.loop, nullptr);
    std::thread worker = std::move(shared.worker);
    std::future<void> loopEnded = std::move(shared.loopEnded);
    // Each socket is aborted on its own thread and comes back to the
    // application's, where its connection closes it; then the thread's loop
    // ends.
    QThread *application =
        QCoreApplication::instance() ? QCoreApplication::instance()->thread() : QThread::currentThread();
    QMetaObject::invokeMethod(
        loop,
        [loop, application] {
            Handshakes &on = handshakes();
            QList<QObject *> opening;
            {
                const QMutexLocker locker(&on.mutex);
                opening = on.sockets.values();
                on.sockets.clear();
            }
            for (QObject *socket : std::as_const(opening)) {
                static_cast<QSslSocket *>(socket)->abort();
                socket->moveToThread(application);
            }
            loop->quit();
        },
        Qt::QueuedConnection);
    if (loopEnded.wait_for(std::chrono::milliseconds(boundMs)) != std::future_status::ready) {
        // Never a wait without end: the thread is left to the process's end.
        qCWarning(lcNet).noquote() << "transport: the TLS handshake thread did not end within" << boundMs << "ms";
        worker.detach();
        return false;
    }
    // Its loop has returned: the thread only has to end, with what its
    // libraries free then.
    worker.join();
    return true;
}

HttpConnection::HttpConnection(HttpConnectionPool *pool, const QUrl &url, const QNetworkProxy &proxy,
                               const QString &key)
    : QObject(pool), pool(pool), key(key), host(url.host()),
      encrypted(url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0), socket(new QSslSocket),
      relay(new SocketRelay(socket))
{
    port = quint16(url.port(encrypted ? 443 : 80));
    socket->setReadBufferSize(readPiece);
    // Wherever the socket goes, on whichever thread.
    connect(socket, &QObject::destroyed, socket, &offHandshakeThread, Qt::DirectConnection);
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
                        offHandshakeThread(own);
                        own->moveToThread(window);
                        Q_EMIT carrier->handedOver();
                    },
                    Qt::QueuedConnection);
            },
            Qt::DirectConnection);
        connect(relay, &SocketRelay::handedOver, this, [this, later] { later([this] { handshakeDone(); }); });
        // A session ticket comes with the handshake (TLS 1.2) or after it
        // (TLS 1.3, on the first read); it is read on the socket's thread.
        connect(
            socket, &QSslSocket::newSessionTicketReceived, relay,
            [own, carrier] { Q_EMIT carrier->sessionTicket(own->sslConfiguration().sessionTicket()); },
            Qt::DirectConnection);
        connect(relay, &SocketRelay::sessionTicket, this, &HttpConnection::ticketReceived);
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
    parser = newParser(reply->headRequest());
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
        // The server's tickets are kept (sessionTicket), so that the
        // origin's next connections resume this session.
        configuration.setSslOption(QSsl::SslOptionDisableSessionPersistence, false);
        configuration.setSessionTicket(QByteArray());
        expected = reply->expectedErrors();
        tlsAsked = configuration;
        if (const HttpConnectionPool::TlsSession *shared = pool->tlsSession(key, configuration, expected)) {
            configuration.setSessionTicket(shared->ticket);
            resumedChain = shared->chain;
        }
        socket->setSslConfiguration(configuration);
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
        toHandshakeThread(socket);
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
    const QByteArray authority = wire::authorityOf(target, true);
    // The proxy's answer is a reply like any other, bounded the same way;
    // a 2xx answer to CONNECT has no body.
    parser = newParser(true);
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
                qCDebug(lcNet).noquote() << "transport: the proxy refused the tunnel =" << status;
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
                qCDebug(lcNet).noquote() << "transport: the proxy sent bytes after its answer";
                QPointer<BoundedReply> reply = current;
                drop();
                if (reply)
                    reply->fail(QNetworkReply::UnknownProxyError, httpText("Proxy protocol error"));
                return;
            }
            startEncryption();
            return;
        case HttpResponseParser::Step::Fault: {
            qCDebug(lcNet).noquote() << "transport: the proxy's answer refused =" << parser->fault();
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
    parser = newParser(current->headRequest());
    // The socket is connected to the proxy: the peer to verify (and to
    // name in SNI) is the origin.
    socket->setPeerVerifyName(host);
    handshaking = true;
    toHandshakeThread(socket);
    QSslSocket *opening = socket;
    QMetaObject::invokeMethod(
        opening, [opening] { opening->startClientEncryption(); }, Qt::QueuedConnection);
}

void HttpConnection::proxyAuthenticationRequired()
{
    qCDebug(lcNet).noquote() << "transport: the proxy asks for credentials; none are given";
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
    // anything is sent. A resumed session may come without the chain (the
    // TLS library keeps only the server's own certificate with a session):
    // then the chain judged when the session was new is judged again, for
    // that same certificate only.
    QList<QSslCertificate> chain = socket->peerCertificateChain();
    if (chain.isEmpty() && !resumedChain.isEmpty() && !socket->peerCertificate().isNull() &&
        socket->peerCertificate() == resumedChain.constFirst())
        chain = resumedChain;
    const QString weak = tlsFloorFault(socket->sessionProtocol(), chain);
    if (!weak.isEmpty()) {
        qCDebug(lcNet).noquote() << "transport: below the TLS floor =" << weak;
        socketFailed(QAbstractSocket::SslHandshakeFailedError,
                     QSslError(QSslError::CertificateUntrusted).errorString());
        return;
    }
    if (!resumedChain.isEmpty())
        qCDebug(lcNet).noquote() << "transport: a session offered for resumption; the chain reported ="
                                 << socket->peerCertificateChain().size() << "certificates";
    judgedChain = chain;
    ticketReceived(earlyTicket.isEmpty() ? socket->sslConfiguration().sessionTicket() : std::exchange(earlyTicket, {}));
    // The reply's slots may run an event loop (a modal box) in which this
    // connection, once dropped, is deleted.
    const QPointer<HttpConnection> alive(this);
    if (current)
        current->wasEncrypted();
    if (!alive || dropped)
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
        // The slots may delete this connection too (see handshakeDone).
        const QPointer<HttpConnection> alive(this);
        ++inSocketSignal;
        Q_EMIT current->sslErrors(errors);
        if (!alive)
            return;
        --inSocketSignal;
        ignore = !dropped && current && current->ignoresSslErrors();
    }
    if (ignore)
        errorsIgnoredLate = true;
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
            qCDebug(lcNet).noquote() << "transport: reply refused =" << parser->fault() << current->url().path();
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
    // The reply's slots may delete this connection (see handshakeDone).
    const QPointer<HttpConnection> alive(this);
    if (reply)
        reply->bodyComplete();
    if (alive && !dropped)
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
void HttpConnection::ticketReceived(const QByteArray &ticket)
{
    if (dropped || ticket.isEmpty())
        return;
    if (judgedChain.isEmpty()) {
        // Before the checks of the handshake: kept until they have passed.
        earlyTicket = ticket;
        return;
    }
    // A session is shared only when every check of its own ran: the peer
    // verified and no error let pass by a slot after the fact.
    if (verifiesPeer && !errorsIgnoredLate)
        pool->keepTlsSession(key, {tlsAsked, expected, ticket, judgedChain});
}

std::unique_ptr<HttpResponseParser> HttpConnection::newParser(bool headRequest) const
{
    return std::make_unique<HttpResponseParser>(headRequest, pool->headerBytes, pool->headerFields);
}
