#include "common/serveraddress.h"

#include <QRegularExpression>
#include <QUrl>

namespace {

// The host as it goes into a URL: an IPv6 literal keeps its brackets, every
// other host its ASCII form (a domain name in punycode).
QString hostInUrl(const QUrl &url)
{
    QString host = url.host(QUrl::FullyEncoded);
    if (host.contains(QLatin1Char(':')))
        return QLatin1Char('[') + host + QLatin1Char(']');
    return host;
}

// True when the URL built from the address names exactly the host and port
// of the address: QUrl reads some forms that the patterns let through as
// another host (an octet with a leading zero is octal, a punycode label that
// is not in its canonical form decodes to a different name) or drops them
// (a label of over 63 characters, a port above 65535).
bool urlNamesAddress(const QString &address, const QString &host, int port)
{
    const QUrl url(apiUrlFor(address, QStringLiteral("/")), QUrl::StrictMode);
    return url.isValid() && url.scheme() == QLatin1String("https") &&
           url.host(QUrl::FullyEncoded).compare(host, Qt::CaseInsensitive) == 0 && url.port() == port;
}

// "https://" + host + ":" + port for an address, as apiUrlFor describes.
QString baseUrlFor(const QString &serverAddress)
{
    QString text = serverAddress.trimmed();
    if (!text.startsWith(QLatin1String("https://")) && !text.startsWith(QLatin1String("http://")))
        text.prepend(QLatin1String("https://"));

    // An address the parser cannot read gives a URL without a host, which
    // fails as a network error; its text is never reused as a host, since it
    // may hold a port, user information or a path of its own.
    const QUrl url(text, QUrl::TolerantMode);
    const int port = url.isValid() ? url.port(443) : 443;
    const QString host = url.isValid() ? hostInUrl(url) : QString();

    return QLatin1String("https://") + host + QLatin1Char(':') + QString::number(port);
}

} // namespace

QString apiUrlFor(const QString &serverAddress, const QString &path)
{
    // A list's thousands of queries all go to one server: its address is
    // read once, not for every request.
    thread_local QString lastAddress;
    thread_local QString lastBase;
    thread_local bool known = false;
    if (!known || serverAddress != lastAddress) {
        lastBase = baseUrlFor(serverAddress);
        lastAddress = serverAddress;
        known = true;
    }
    QString result = lastBase;
    if (!path.startsWith(QLatin1Char('/')))
        result += QLatin1Char('/');
    result += path;
    return result;
}

bool normaliseServerAddress(QString &address)
{
    static const QRegularExpression ipv4WithPort(QStringLiteral(
        "^((25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\.){3}(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?):([0-9]{1,5})$"));
    static const QRegularExpression ipv4(
        QStringLiteral("^((25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\.){3}(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)$"));
    static const QRegularExpression domainWithPort(
        QStringLiteral("^([a-zA-Z0-9]([a-zA-Z0-9\\-]{0,61}[a-zA-Z0-9])?\\.)+[a-zA-Z]{2,}:([0-9]{1,5})$"));
    static const QRegularExpression domain(
        QStringLiteral("^([a-zA-Z0-9]([a-zA-Z0-9\\-]{0,61}[a-zA-Z0-9])?\\.)+[a-zA-Z]{2,}$"));

    const QString trimmed = address.trimmed();
    if (trimmed.contains(QLatin1String("://")) || trimmed.endsWith(QLatin1Char('/')))
        return false;

    const struct {
        const QRegularExpression &pattern;
        bool addDefaultPort;
    } forms[] = {{ipv4WithPort, false}, {ipv4, true}, {domainWithPort, false}, {domain, true}};

    for (const auto &form : forms) {
        if (!form.pattern.match(trimmed).hasMatch())
            continue;
        const QString normalised = form.addDefaultPort ? trimmed + QLatin1String(":443") : trimmed;
        const qsizetype colon = normalised.lastIndexOf(QLatin1Char(':'));
        const int port = normalised.mid(colon + 1).toInt();
        if (!urlNamesAddress(trimmed, normalised.left(colon), port))
            return false;
        address = normalised;
        return true;
    }
    return false;
}

QString pathSegment(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

QString machinePath(const QString &vmId, QLatin1String action)
{
    return QLatin1String("api/v1/vm/") + pathSegment(vmId) + QLatin1Char('/') + action;
}

bool isDotSegment(const QString &value)
{
    return value == QLatin1String(".") || value == QLatin1String("..");
}
