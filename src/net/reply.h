#ifndef VDI_NET_REPLY_H
#define VDI_NET_REPLY_H

#include "net/inflater.h"
#include "net/transport.h"
#include "net/wire.h"

#include <QNetworkReply>
#include <QPointer>
#include <QSslConfiguration>
#include <QTimer>

class HttpConnection;
class HttpConnectionPool;
class HttpResponseParser;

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
    bool wantsMore() const { return !isFinished() && !inflater.pending() && buffer.size() < wire::readPiece; }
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
    void finishNow();
    bool followRedirect(const HttpResponseParser &parser);

    QPointer<HttpConnectionPool> pool;
    QPointer<HttpConnection> carrier;
    QByteArray outgoing;
    QByteArray buffer; // body bytes the reader has not taken
    Inflater inflater;
    bool bodyEnded = false;
    bool ignoreAllSslErrors = false;
    QList<QSslError> expectedSslErrors;
    bool pumpQueued = false;
    int redirectsLeft = 0; // from the request
    int status = 0;
    QTimer transferTimer;
};

#endif // VDI_NET_REPLY_H
