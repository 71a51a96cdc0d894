#ifndef VDI_NET_CONNECTION_H
#define VDI_NET_CONNECTION_H

#include "net/httpparser.h"
#include "net/reply.h"

#include <QBasicTimer>
#include <QList>
#include <QNetworkProxy>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>
#include <QString>
#include <QUrl>

#include <atomic>
#include <memory>

class HttpConnectionPool;
class QThread;

// Ends the thread TLS connections open on (the application's end does):
// every socket still opening there is aborted on that thread, then its
// event loop stops, waited for at most boundMs, and the thread itself ends
// (with what its libraries free as a thread ends) before this returns.
// False when the loop did not stop in time; the thread is then left to the
// end of the process. The next TLS connection starts a new one.
bool endTlsHandshakes(int boundMs);

// The thread TLS connections open on now: null before the first and after
// its end (for tests).
QThread *tlsHandshakeThread();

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
    // The server sent a session to resume, whichever thread the socket is on.
    void sessionTicket(const QByteArray &ticket);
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
    // A ticket of this connection's session, offered to the pool once the
    // session has passed every check.
    void ticketReceived(const QByteArray &ticket);
    // A parser for the next answer, within the pool's header bounds.
    std::unique_ptr<HttpResponseParser> newParser(bool headRequest) const;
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
    QByteArray pending; // read from the socket, not yet parsed (at most wire::readPiece)
    qsizetype pendingOffset = 0;
    bool readyToSend = false;
    bool handshaking = false; // the socket lives on the handshake thread
    // Set when the connection is dropped, read on the handshake thread.
    std::shared_ptr<std::atomic<bool>> abandoned = std::make_shared<std::atomic<bool>>(false);
    QList<QSslError> expected; // the errors the reply expected before the handshake
    // The TLS configuration asked for (without a session), the session it
    // offers to resume and the chain judged when that session was new.
    QSslConfiguration tlsAsked;
    QList<QSslCertificate> resumedChain;
    // Set once the handshake passed the floor: the chain it was judged by.
    QList<QSslCertificate> judgedChain;
    QByteArray earlyTicket;         // a ticket that came before that
    bool errorsIgnoredLate = false; // a reply's slot let an error pass
    bool verifiesPeer = true;
    bool dropped = false;
    bool closedByPeer = false;
    bool readQueued = false;
    int inSocketSignal = 0;
    int served = 0;
    QBasicTimer idle;
};

#endif // VDI_NET_CONNECTION_H
