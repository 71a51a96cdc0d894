#ifndef VDI_LOGGING_H
#define VDI_LOGGING_H

#include <QByteArray>
#include <QLoggingCategory>
#include <QString>
#include <QStringView>

// One debug category per area, each on at debug level unless the logging
// rules of the environment say otherwise (QT_LOGGING_RULES="vdi.vms.debug=false"
// quiets the card list, "vdi.*.debug=false" the whole client).
Q_DECLARE_LOGGING_CATEGORY(lcApp)      // vdi.app: the window itself
Q_DECLARE_LOGGING_CATEGORY(lcSession)  // vdi.session: login, heartbeat, requests, TLS trust
Q_DECLARE_LOGGING_CATEGORY(lcVms)      // vdi.vms: the machine list, status, power operations
Q_DECLARE_LOGGING_CATEGORY(lcLaunch)   // vdi.launch: RDP file, machine login, the client process
Q_DECLARE_LOGGING_CATEGORY(lcSettings) // vdi.settings: the stored form, the password's protection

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
