#include "launch/command.h"

QString loginCommand(const QJsonObject &reply)
{
    const QJsonValue data = reply.value(QLatin1String("data"));
    if (!data.isObject())
        return QString();
    const QJsonValue command = data.toObject().value(QLatin1String("command"));
    return command.isString() ? command.toString() : QString();
}

std::optional<QStringList> clientArguments(const QString &command, const QString &rdpFilePath)
{
    QStringList parts = command.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return std::nullopt;
    parts.removeFirst();
    for (QString &part : parts) {
        if (part.contains(QLatin1String("template.rdp"), Qt::CaseSensitive))
            part = rdpFilePath;
    }
    return parts;
}

QString clientProgramName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("vorel-client.exe");
#else
    return QStringLiteral("vorel-client");
#endif
}
