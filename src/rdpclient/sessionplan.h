#ifndef VDI_RDPCLIENT_SESSIONPLAN_H
#define VDI_RDPCLIENT_SESSIONPLAN_H

#include "rdpclient/serveroptions.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// What the launcher knows before FreeRDP starts, as plain values: the
// session's every decision follows from these alone.
struct SessionInputs {
    // The launcher's arguments as read (readServerOptions).
    ServerOptions options;
    // The stored RDP file's bytes as read; no value when none is named.
    std::optional<QByteArray> rdpFile;
    // The password the window handed over: it takes the place of any other.
    QString password;
    bool hasPassword = false;
    // "remoteDesktopCertificates=strict" in the client's settings.
    bool strictCertificates = false;
    // FreeRDP's program as found.
    QString program;
};

// How FreeRDP judges the machine's certificate: the server's fingerprint
// pinned; trusted on first use and refused once changed; or issued by an
// authority the system trusts, for the machine's name, with an empty
// certificate store of the session's own (so nothing trusted on first use
// earlier passes).
enum class CertificatePolicy { Pinned, FirstUse, Strict };

// The session as it is to run.
struct SessionPlan {
    // Why the session cannot start (a line of the launcher's report), or
    // empty when it can.
    QString problem;
    QString program;
    // The machine, for the report and for the question whether it accepts
    // connections at all.
    QString host;
    int port = 3389;
    // What the private copy of the RDP file holds.
    QString rdpText;
    // FreeRDP's arguments after the private copy's path.
    QStringList arguments;
    CertificatePolicy certificates = CertificatePolicy::FirstUse;
    // What FreeRDP reads on its standard input, which then ends: the password
    // line, or nothing. Holds the password: wipe it once written.
    QByteArray standardInput;
    // Lines for the launcher's report (what was left out, never a value).
    QStringList notes;
};

// The session the inputs give; no file, process or setting is touched.
SessionPlan planSession(const SessionInputs &inputs);

#endif // VDI_RDPCLIENT_SESSIONPLAN_H
