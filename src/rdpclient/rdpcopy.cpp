/*
 * Decodes the bytes of an RDP file and filters the text line by line, collecting the sign-in data
 * and the machine on the way. A line must first look like a setting; then its key and value decide
 * whether it is kept or dropped. Dropped lines are recorded by key alone, so a password does not
 * reach the list.
 */
#include "rdpclient/rdpcopy.h"

#include "rdpclient/serveroptions.h"

#include <QRegularExpression>
#include <QStringDecoder>

QString decodeRdpText(const QByteArray &bytes)
{
    // The mark is cut off before decoding, so that the first line begins with its key, as the
    // setting pattern demands.
    if (bytes.startsWith("\xFF\xFE"))
        return QStringDecoder(QStringDecoder::Utf16LE)(bytes.mid(2));
    if (bytes.startsWith("\xFE\xFF"))
        return QStringDecoder(QStringDecoder::Utf16BE)(bytes.mid(2));
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    return QString::fromUtf8(bytes);
}

namespace {

bool droppedKey(const QString &key)
{
    // The caller passes keys trimmed and in lower case, so the entries must be lower case too. The
    // plain "password" key is handled by the caller, which also reads its value.
    static const QStringList keys = {
        QStringLiteral("drivestoredirect"),     QStringLiteral("devicestoredirect"),
        QStringLiteral("usbdevicestoredirect"), QStringLiteral("camerastoredirect"),
        QStringLiteral("redirectdrives"),       QStringLiteral("redirectcomports"),
        QStringLiteral("redirectprinters"),     QStringLiteral("redirectsmartcards"),
        QStringLiteral("redirectposdevices"),   QStringLiteral("authentication level"),
        QStringLiteral("password 51"),          QStringLiteral("kdcproxyname"),
        QStringLiteral("kdcproxyurl"),
    };
    return keys.contains(key) || key.startsWith(QLatin1String("gateway"));
}

bool hasControlCharacter(const QString &value)
{
    for (const QChar c : value) {
        // Other_Control covers tabs and a carriage return inside the line. The two separators have
        // Unicode categories of their own and need their own tests.
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return true;
    }
    return false;
}

} // namespace

RdpCopy cleanRdpText(const QString &text)
{
    // The key cannot hold a colon but the value can: "full address:s:pc1:3390" gives the key "full
    // address", the type "s" and the value "pc1:3390". An empty value matches too.
    static const QRegularExpression setting(QStringLiteral("^([A-Za-z0-9][A-Za-z0-9 _.\\-]{0,63}):([sib]):(.*)$"));
    RdpCopy copy;
    QStringList kept;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.trimmed().isEmpty())
            continue;
        const QRegularExpressionMatch match = setting.match(line);
        if (!match.hasMatch() || hasControlCharacter(line)) {
            copy.dropped.append(QStringLiteral("(a line that is not a setting)"));
            continue;
        }
        // Keys are compared without regard to case, as the program reads them.
        const QString key = match.captured(1).trimmed().toLower();
        const QString type = match.captured(2);
        const QString value = match.captured(3);
        bool keep = !droppedKey(key);
        if (key == QLatin1String("password")) {
            keep = false;
            if (type == QLatin1String("s")) {
                copy.password = value;
                copy.hasPassword = true;
            }
        } else if (key == QLatin1String("full address") || key == QLatin1String("alternate full address")) {
            QString host;
            int port = 0;
            keep = type == QLatin1String("s") && readMachineAddress(value, host, port);
            if (keep && key == QLatin1String("full address")) {
                copy.host = host;
                // A port in the address beats "server port" in either order: here it overwrites,
                // while "server port" below only fills a gap.
                if (port)
                    copy.port = port;
            }
        } else if (key == QLatin1String("server port")) {
            bool ok = false;
            const int port = value.toInt(&ok);
            keep = type == QLatin1String("i") && ok && port >= 1 && port <= 65535;
            if (keep && !copy.port)
                copy.port = port;
        } else if (key == QLatin1String("username") && type == QLatin1String("s")) {
            copy.user = value;
        } else if (key == QLatin1String("domain") && type == QLatin1String("s")) {
            copy.domain = value;
        }
        if (keep)
            kept.append(line);
        else
            copy.dropped.append(key);
    }
    // Every kept line ends in CR LF, the last one included; with nothing kept the text stays
    // empty, which start() in the launcher tests for.
    copy.text = kept.isEmpty() ? QString() : kept.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    return copy;
}
