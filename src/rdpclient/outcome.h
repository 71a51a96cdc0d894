#ifndef VDI_RDPCLIENT_OUTCOME_H
#define VDI_RDPCLIENT_OUTCOME_H

#include <QByteArray>
#include <QString>

// How a remote-desktop session ended, as far as the user needs to know.
enum class SessionOutcome {
    // The user ended the session, the machine logged the user off, or the
    // window stopped the launcher: nothing to show.
    Ended,
    // The connection broke down before or during the session: unreachable
    // when the machine does not accept a connection now, else refused.
    TransportFailed,
    Unreachable,
    SignInRefused,
    CertificateRefused,
    NoClient,
    Failed,
};

// The outcome of the remote-desktop program's end: its exit code, whether it
// ended by itself (not by a signal or a crash), and whether the launcher had
// been asked to stop it (then its code is that of the terminate request).
// These are the exit codes of FreeRDP's X11 and SDL clients.
SessionOutcome outcomeOfExit(int exitCode, bool normalExit, bool stopRequested);

// The same for FreeRDP's Windows client (wfreerdp), which ends with FreeRDP's
// own error value: its class in the upper 16 bits (1: the machine's reason
// for ending the session, 2: the connection's failure), the reason in the
// lower ones; a bad option ends it with a small code of its own.
SessionOutcome outcomeOfWindowsExit(quint32 exitCode, bool normalExit, bool stopRequested);

// The key of the launcher's text for an outcome, or an empty string when
// nothing is shown (Ended, and TransportFailed before it is told apart).
QString messageKeyOf(SessionOutcome outcome);

// The name of the error FreeRDP set, when this line of its diagnostics says
// it set one ("... freerdp_set_last_error_ex ERRCONNECT_CONNECT_FAILED
// [0x...]"), else an empty string. Only the name: never a value that came
// from the machine.
QString freeRdpErrorName(const QByteArray &line);

#endif // VDI_RDPCLIENT_OUTCOME_H
