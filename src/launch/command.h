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

// The longest command line Windows starts a program with: 32 767 UTF-16
// units, the ending NUL included.
inline constexpr qsizetype longestWindowsCommandLine = 32766;

// The command line Windows is given for the program and its arguments, built
// as the process starter builds it there: the program with "/" turned into
// "\" and quoted when it holds a blank, and a blank; then every argument
// after a blank (so two blanks come before the first),
// its quotes escaped (the backslashes before them doubled) and the whole
// quoted when it is empty or holds a blank or a tab.
QString windowsCommandLine(const QString &program, const QStringList &arguments);

// Why the client cannot be started with a command as the server sent it.
// A U+0000 would end the argument there (silently dropping the rest of the
// command line on Windows), and a command line longer than Windows takes
// makes the start fail without a reason; both fail alike on every platform.
enum class CommandProblem { None, HoldsNul, TooLong };
CommandProblem commandProblem(const QString &command, const QString &program, const QStringList &arguments);

// The file name of the remote-desktop client on this platform.
QString clientProgramName();

#endif // VDI_COMMAND_H
