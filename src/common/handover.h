#ifndef VDI_HANDOVER_H
#define VDI_HANDOVER_H

#include <QByteArray>
#include <QString>
#include <QStringList>

// The window hands the machine's password and the path of the RDP file it
// stored to this project's own remote-desktop launcher over the launcher's
// standard input, so that the password is on no command line at any moment.
//
// The launcher declares that it takes them so: its program file holds
// launcherDeclaration, a text no other program holds by accident. A client
// without it (an administrator's own program in bin/) gets the server's
// arguments as they stand.
inline constexpr char launcherDeclaration[] =
    "vdi-client remote-desktop launcher: password and RDP file on standard input, version 1, "
    "6f3b1c2e-9a47-4d85-b0e2-71c8a5f4d913";

// Set to "1" in the launcher's environment when the window hands over; the
// server's command cannot set it.
inline constexpr char handoverVariable[] = "VDI_CLIENT_HANDOVER";

// The largest hand-over the launcher reads, and the largest program file the
// window looks through for the declaration.
inline constexpr qint64 maxHandoverBytes = qint64{64} * 1024;
inline constexpr qint64 maxProgramBytes = qint64{512} * 1024 * 1024;

// Whether the program file at path holds launcherDeclaration.
bool declaresHandover(const QString &programPath);

// The window's side: the arguments without their "/p:" options, and the
// hand-over (a JSON object) naming the stored RDP file and, when an argument
// gave one, the password (of the last "/p:", as the launcher would take it).
struct Handover {
    QStringList arguments;
    QByteArray input;
};
Handover handOver(const QStringList &arguments, const QString &rdpFilePath);

// The launcher's side: what the window handed over. valid is false for
// anything that is not the window's JSON object.
struct HandedOver {
    bool valid = false;
    QString rdpFile;
    QString password;
    bool hasPassword = false;
};
HandedOver readHandover(const QByteArray &input);

#endif // VDI_HANDOVER_H
