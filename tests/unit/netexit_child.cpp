// A client that quits with a TLS handshake under way, ordered as the
// program's own main is: the application, then what uses the network. Its
// own listener accepts the connection and reads the client's first bytes,
// never answering; then the application quits. Prints "quitting" then.

#include "net/transport.h"

#include <QCoreApplication>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTcpServer listener;
    if (!listener.listen(QHostAddress::LocalHost))
        return 2;
    QObject::connect(&listener, &QTcpServer::newConnection, &listener, [&listener] {
        while (QTcpSocket *peer = listener.nextPendingConnection()) {
            QObject::connect(peer, &QTcpSocket::readyRead, peer, [] {
                std::puts("quitting");
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        }
    });
    BoundedNetworkAccessManager manager;
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(listener.serverPort());
    url.setPath(QStringLiteral("/"));
    QNetworkReply *reply = manager.get(QNetworkRequest(url));
    QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    return QCoreApplication::exec();
}
