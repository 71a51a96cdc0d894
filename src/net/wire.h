#ifndef VDI_NET_WIRE_H
#define VDI_NET_WIRE_H

#include <QByteArray>
#include <QString>
#include <QtGlobal>

class QUrl;

// What the transport's parts (connection, pool, reply, manager) share: the
// bounds of one read and the names a request gives its server.
namespace wire {

// The most read from a socket at one readiness event, and the most of a body
// held ahead of its reader before reading stops until it takes some.
inline constexpr qint64 readPiece = qint64(256) * 1024;

// scheme://host:port, the key of an origin's connections.
QString originOf(const QUrl &url);

// host:port of a URL as a request names it (an IPv6 address in brackets,
// a name in its ASCII form).
QByteArray authorityOf(const QUrl &url, bool withDefaultPort);

bool isHttps(const QUrl &url);

// An error text in the words Qt's own transport uses, translated as Qt's.
QString httpText(const char *text);

} // namespace wire

#endif // VDI_NET_WIRE_H
