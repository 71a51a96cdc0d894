#ifndef VDI_TEST_MOCKCLIENT_H
#define VDI_TEST_MOCKCLIENT_H

// A client of the mock server for its own tests: requests through
// QNetworkAccessManager over verified TLS, and a raw TLS client.

#include <QByteArray>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslSocket>
#include <QString>

#include <algorithm>

struct Result {
    bool finished = false;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0;
    QByteArray body;
    QString contentType;

    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
    QJsonValue data(const QString &key) const { return json().value("data").toObject().value(key); }
};

QNetworkReply *send(QNetworkAccessManager &manager, const QString &method, const QString &url,
                    const QByteArray &body = {}, const QString &token = {});
Result finish(QNetworkReply *reply, int timeoutMs = 10000);
Result call(QNetworkAccessManager &manager, const QString &method, const QString &url, const QByteArray &body = {},
            const QString &token = {});
QByteArray loginBody(const QString &user, const QString &password);

// A TLS client that sends one request and reads what comes back as bytes,
// for replies that QNetworkAccessManager would not show as they are.
class RawClient
{
public:
    bool open(int port)
    {
        socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), quint16(port));
        return socket.waitForEncrypted(5000);
    }

    // headers: further header lines, each ending in "\r\n".
    void get(const QByteArray &path, const QByteArray &headers = {})
    {
        socket.write("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n");
        socket.flush();
    }

    // Reads until limit bytes have come, the server has closed the
    // connection or timeoutMs have passed.
    QByteArray read(qsizetype limit, int timeoutMs)
    {
        QElapsedTimer clock;
        clock.start();
        while (received.size() < limit && socket.state() == QAbstractSocket::ConnectedState &&
               clock.elapsed() < timeoutMs) {
            socket.waitForReadyRead(int(std::max<qint64>(1, timeoutMs - clock.elapsed())));
            received += socket.readAll();
        }
        received += socket.readAll();
        return received;
    }

    bool closedByServer() const { return socket.state() != QAbstractSocket::ConnectedState; }
    void hangUp() { socket.abort(); }

private:
    QSslSocket socket;
    QByteArray received;
};

#endif // VDI_TEST_MOCKCLIENT_H
