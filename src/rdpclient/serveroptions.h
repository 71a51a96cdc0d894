#ifndef VDI_RDPCLIENT_SERVEROPTIONS_H
#define VDI_RDPCLIENT_SERVEROPTIONS_H

#include <QString>
#include <QStringList>

#include <functional>

// What the launcher takes from its command line, which the window builds from
// the machine login reply: the server's words, so every option passes an
// allow list and comes out in the form the remote-desktop program is given.
struct ServerOptions {
    // The first argument that ends in ".rdp" and that isFile accepts: the
    // stored RDP file (the launcher accepts only the file the window names in
    // its hand-over, when it hands over).
    QString rdpFile;
    // The allowed options, ready for the remote-desktop program; never the
    // password, which goes to the program's standard input.
    QStringList arguments;
    // The machine of /v: ("host", no port) and the port of /v: or /port:
    // (0 when neither names one).
    QString host;
    int port = 0;
    QString user;
    QString domain;
    QString password;
    bool hasPassword = false;
    // A pinned certificate as "<hash>:<AA:BB:...>", the form the program
    // compares; not in arguments, since the certificate policy decides.
    QString fingerprint;
    // The names of the dropped arguments (the part before the first ':'),
    // never their values.
    QStringList dropped;
};

// Reads the arguments (without the program name). isFile says whether a path
// names the RDP file to read. Allowed: /v:host[:port] with the host as strict as
// the window's server address (an IPv4 address or a dotted domain name),
// /port:, /u:, /d:, /p:, /f, /multimon, /span, /dynamic-resolution,
// /smart-sizing, /w:, /h:, /size:, /cert:fingerprint:<sha256|sha384|sha512>:<hex>.
// A value with a control character, a second file or any other argument is
// dropped; a later option of the same name replaces an earlier one.
ServerOptions readServerOptions(const QStringList &arguments, const std::function<bool(const QString &)> &isFile);

// A machine address in the window's strict form, "host" or "host:port".
// Gives false for anything else; host and port are then untouched.
bool readMachineAddress(const QString &value, QString &host, int &port);

// A certificate fingerprint "<hash>:<hex>" (hex with or without colons, any
// case) in the program's form "<hash>:<AA:BB:...>", or an empty string when
// the hash is not sha256, sha384 or sha512 or the hex is not its length.
QString normaliseFingerprint(const QString &value);

#endif // VDI_RDPCLIENT_SERVEROPTIONS_H
