#ifndef VDI_RDPCLIENT_RDPCOPY_H
#define VDI_RDPCLIENT_RDPCOPY_H

#include <QByteArray>
#include <QString>
#include <QStringList>

// The stored RDP file as text: UTF-16 with a byte order mark (little or big
// endian, the Windows habit) or UTF-8, with or without its mark.
QString decodeRdpText(const QByteArray &bytes);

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

// Copies the file setting by setting. Dropped: every line that is not
// "key:s|i|b:value" (a line beginning with "/" would be read as a command-line
// option); the keys that open the user's machine to the remote one (drive,
// device, USB, camera, COM port, printer, smart-card and point-of-service
// redirection); the gateway and KDC-proxy keys (another host would see the
// sign-in); "authentication level" (the launcher sets the certificate
// policy); the password keys; a "full address" or "alternate full address"
// that is not a strict machine address, and a "server port" that is not a
// port.
RdpCopy cleanRdpText(const QString &text);

#endif // VDI_RDPCLIENT_RDPCOPY_H
