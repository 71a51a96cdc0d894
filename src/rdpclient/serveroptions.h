#ifndef VDI_RDPCLIENT_SERVEROPTIONS_H
#define VDI_RDPCLIENT_SERVEROPTIONS_H

#include <QString>
#include <QStringList>

#include <functional>

// What the launcher takes from its command line, which the window builds from
// the machine login reply: the server's words, so every option passes an
// allow list and comes out in the form the remote-desktop program is given.
struct ServerOptions {
    // The first argument that ends in ".rdp" and names an existing file: the
    // stored RDP file.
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
// names an existing file. Allowed: /v:host[:port] with the host as strict as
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

// The option that gives the remote-desktop program's TLS the client's floor
// as far as FreeRDP lets it: OpenSSL's security level 3 (FreeRDP's own
// default is level 1, with TLS 1.0 allowed, also where the system's OpenSSL
// says 2). With OpenSSL 3.0 it refuses TLS 1.0 and 1.1, a handshake signed
// with SHA-1 or MD5, a key exchange without forward secrecy, ephemeral DH
// under 3072 bits and EC under 256. The machine's certificate itself is not
// judged by it: FreeRDP checks that on its own (pinned, first use, or
// strict), with no key or hash bound. FreeRDP 3's programs (named
// ...freerdp3) spell it as one of their /tls: options.
QString tlsFloorOption(const QString &program);

#endif // VDI_RDPCLIENT_SERVEROPTIONS_H
