#ifndef VDI_COMMAND_H
#define VDI_COMMAND_H

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

// The command line of the machine login reply: "data.command" as a string,
// empty when "data" is not an object or "command" is missing or not a string.
QString loginCommand(const QJsonObject &reply);

// The client's arguments from the command line: split at every blank
// (U+0020 only; runs of blanks count as one, quotes mean nothing), the first
// part (the program name) dropped, and every part that contains
// "template.rdp" (case-sensitive) replaced as a whole by rdpFilePath.
// Empty when the command names only the program; no value when the command
// has no part at all.
std::optional<QStringList> clientArguments(const QString &command, const QString &rdpFilePath);

// The file name of the remote-desktop client on this platform.
QString clientProgramName();

#endif // VDI_COMMAND_H
