#ifndef VDI_RDPCLIENT_RDPCOPY_H
#define VDI_RDPCLIENT_RDPCOPY_H

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The stored RDP file as text: UTF-16 with a byte order mark (little or big
// endian, the Windows habit) or UTF-8, with or without its mark.
QString decodeRdpText(const QByteArray &bytes);

// The stored RDP file without its password lines ("password" and
// "password 51", whatever their type), every other byte as it was, in the
// file's own encoding; no value when it holds none.
std::optional<QByteArray> withoutPasswordLines(const QByteArray &bytes);

// The launcher's private copy of the stored RDP file.
struct RdpCopy {
    // The kept settings, one "key:type:value" per line, in their order.
    QString text;
    // Taken out of the file: the password of a "password:s:" line never goes
    // into the copy; the user, the domain and the machine are kept in it too.
    QString password;
    bool hasPassword = false;
    QString user;
    QString domain;
    QString host;
    int port = 0;
    // The names of the dropped keys (never their values); a line that is no
    // setting is named "(a line that is not a setting)".
    QStringList dropped;
};

// One key of the RDP file: whether it reaches FreeRDP, and why.
struct RdpKeyRule {
    const char *key; // in lower case
    bool kept;
    const char *why;
};

// The policy, one rule per key FreeRDP 2.11 or 3 reads from an RDP file. A
// key without a rule is dropped.
QList<RdpKeyRule> rdpKeyPolicy();

// Copies the file setting by setting, by the policy above. Dropped besides:
// every line that is not "key:s|i|b:value" (a line beginning with "/" would
// be read as a command-line option) or holds a control character; a
// "full address" or "alternate full address" that is not a strict machine
// address, and a "server port" that is not a port.
RdpCopy cleanRdpText(const QString &text);

#endif // VDI_RDPCLIENT_RDPCOPY_H
