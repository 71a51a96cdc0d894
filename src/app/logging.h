#ifndef VDI_LOGGING_H
#define VDI_LOGGING_H

#include <QByteArray>
#include <QLoggingCategory>
#include <QString>
#include <QStringView>

// The client's one debug category, on at debug level unless the logging
// rules of the environment say otherwise.
Q_DECLARE_LOGGING_CATEGORY(lcVdi)

// Text from the server made fit for one debug line: a backslash, every
// control character (newlines, carriage returns, tabs, NUL), the Unicode line
// separators and every invisible format character (direction marks and
// isolates, zero-width characters, tags) become visible escapes ("\n",
// "\x1b", "\u2028", "\u061c", "\U000e0041"), whether or not the line quotes
// them, and past
// maxChars characters the rest is left out and counted, so a reply can
// neither forge log lines nor grow the log by megabytes. Bytes are read as
// UTF-8.
inline constexpr int logTextMaxChars = 300;
QString logText(QStringView text, int maxChars = logTextMaxChars);
QString logText(const QByteArray &bytes, int maxChars = logTextMaxChars);

#endif // VDI_LOGGING_H
