/*
 * Turns the login reply into what is needed to start the client. The caller takes the command from
 * loginCommand, splits it with clientArguments and lets commandProblem check the result before the
 * start. That check measures the line built by windowsCommandLine on every platform, so a command
 * too long for Windows is refused elsewhere too.
 */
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
    // A command of spaces alone has no parts and gives nullopt; a single word gives an empty list,
    // which is a valid result.
    if (parts.isEmpty())
        return std::nullopt;
    // The command's own first word is dropped: the program to start comes from clientProgramName
    // instead.
    parts.removeFirst();
    for (QString &part : parts) {
        // The whole part is replaced, so "x/template.rdp" becomes just rdpFilePath. This happens
        // after the split, so a path with spaces stays one argument.
        if (part.contains(QLatin1String("template.rdp"), Qt::CaseSensitive))
            part = rdpFilePath;
    }
    return parts;
}

QString windowsCommandLine(const QString &program, const QStringList &arguments)
{
    QString line;
    if (!program.isEmpty()) {
        QString name = program;
        if (!name.startsWith(QLatin1Char('"')) && !name.endsWith(QLatin1Char('"')) && name.contains(QLatin1Char(' ')))
            name = QLatin1Char('"') + name + QLatin1Char('"');
        name.replace(QLatin1Char('/'), QLatin1Char('\\'));
        line = name + QLatin1Char(' ');
    }
    for (const QString &argument : arguments) {
        QString quoted;
        quoted.reserve(argument.size() + 2);
        qsizetype backslashes = 0;
        for (const QChar c : argument) {
            // For a\"b one backslash is already copied and two more are added here, giving a\\\"b.
            if (c == QLatin1Char('"')) {
                // The backslashes before a quote are doubled, and the quote escaped.
                quoted += QString(backslashes + 1, QLatin1Char('\\'));
            }
            backslashes = c == QLatin1Char('\\') ? backslashes + 1 : 0;
            quoted += c;
        }
        if (quoted.isEmpty() || quoted.contains(QLatin1Char(' ')) || quoted.contains(QLatin1Char('\t'))) {
            // A closing quote after a backslash would be escaped by it: the
            // trailing backslashes go behind the quote.
            qsizetype end = quoted.size();
            while (end > 0 && quoted.at(end - 1) == QLatin1Char('\\'))
                --end;
            quoted.insert(end, QLatin1Char('"'));
            quoted.prepend(QLatin1Char('"'));
        }
        line += QLatin1Char(' ') + quoted;
    }
    return line;
}

CommandProblem commandProblem(const QString &command, const QString &program, const QStringList &arguments)
{
    if (command.contains(QChar(u'\0')) || program.contains(QChar(u'\0')))
        return CommandProblem::HoldsNul;
    // A line of exactly longestWindowsCommandLine characters still passes.
    if (windowsCommandLine(program, arguments).size() > longestWindowsCommandLine)
        return CommandProblem::TooLong;
    return CommandProblem::None;
}

QString clientProgramName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("vorel-client.exe");
#else
    return QStringLiteral("vorel-client");
#endif
}
