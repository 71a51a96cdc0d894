/*
 * Derives from a URL the key an origin's connections share and the host name a request gives, both
 * falling back to the scheme's default port.
 */
#include "net/wire.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QUrl>

namespace wire {

bool isHttps(const QUrl &url)
{
    return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

QString originOf(const QUrl &url)
{
    return url.scheme().toLower() + QLatin1String("://") + url.host().toLower() + QLatin1Char(':') +
           QString::number(url.port(isHttps(url) ? 443 : 80));
}

QByteArray authorityOf(const QUrl &url, bool withDefaultPort)
{
    QByteArray authority;
    const QString name = url.host();
    QHostAddress address;
    // QUrl::host() drops an IPv6 address's brackets, so they are put back before a port can
    // follow.
    if (address.setAddress(name))
        authority = address.protocol() == QAbstractSocket::IPv6Protocol ? '[' + name.toLatin1() + ']' : name.toLatin1();
    else
        authority = QUrl::toAce(name);
    if (url.port() != -1 || withDefaultPort)
        authority += ':' + QByteArray::number(url.port(isHttps(url) ? 443 : 80));
    return authority;
}

QString httpText(const char *text)
{
    return QCoreApplication::translate("QHttp", text);
}

} // namespace wire
