/*
 * Turns a typed server address into request URLs and checks its form, working from the arguments
 * alone. The URL builder tolerates a scheme or a missing port and does not run the check itself,
 * so callers validate first where it matters. It appends the path unchanged, so values placed in a
 * path need encoding beforehand.
 */
#include "session/serveraddress.h"

#include <QRegularExpression>
#include <QUrl>

QString apiUrlFor(const QString &serverAddress, const QString &path)
{
    QString text = serverAddress.trimmed();
    if (!text.startsWith(QLatin1String("https://")) && !text.startsWith(QLatin1String("http://")))
        text.prepend(QLatin1String("https://"));

    const QUrl url(text, QUrl::TolerantMode);
    const int port = url.port(443);
    QString host = url.host(QUrl::FullyDecoded);
    if (host.isEmpty()) {
        if (text.startsWith(QLatin1String("https://")))
            host = text.mid(8);
        else if (text.startsWith(QLatin1String("http://")))
            host = text.mid(7);
    }

    QString result = QLatin1String("https://") + host + QLatin1Char(':') + QString::number(port);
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
    // A label before the last has at most 1 + 61 + 1 = 63 characters; the last is letters only, so
    // no IPv4 address matches.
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
        if (form.pattern.match(trimmed).hasMatch()) {
            address = form.addDefaultPort ? trimmed + QLatin1String(":443") : trimmed;
            return true;
        }
    }
    return false;
}

QString pathSegment(const QString &value)
{
    // The encoding escapes UTF-8 bytes into pure ASCII, so Latin-1 loses nothing: "a/é" becomes
    // "a%2F%C3%A9".
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

bool isDotSegment(const QString &value)
{
    return value == QLatin1String(".") || value == QLatin1String("..");
}
