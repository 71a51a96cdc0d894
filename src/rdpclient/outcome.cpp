#include "rdpclient/outcome.h"

#include <QRegularExpression>

namespace {

// One exit of FreeRDP's client: its exit code (or, for wfreerdp, FreeRDP's
// error value), the name FreeRDP gives that error, and what it means to the
// user. A code that is not listed means Failed.
struct ExitRow {
    quint32 code;
    const char *freeRdpName;
    SessionOutcome outcome;
};

// xfreerdp's exit codes (client/X11/xfreerdp.h): 0-11 the machine's reason
// for ending the session, 128 on the connection's failure, each named by the
// error freerdp_connect left.
constexpr ExitRow x11Exits[] = {
    // Closed by the user, disconnected or logged off by the machine, idle or
    // logon time-out, the session taken over by another connection, a
    // connection cancelled by the user.
    {0, "ERRINFO_SUCCESS", SessionOutcome::Ended},
    {1, "ERRINFO_RPC_INITIATED_DISCONNECT", SessionOutcome::Ended},
    {2, "ERRINFO_RPC_INITIATED_LOGOFF", SessionOutcome::Ended},
    {3, "ERRINFO_IDLE_TIMEOUT", SessionOutcome::Ended},
    {4, "ERRINFO_LOGON_TIMEOUT", SessionOutcome::Ended},
    {5, "ERRINFO_DISCONNECTED_BY_OTHER_CONNECTION", SessionOutcome::Ended},
    {11, "ERRINFO_RPC_INITIATED_DISCONNECT_BY_USER", SessionOutcome::Ended},
    {145, "ERRCONNECT_CONNECT_CANCELLED", SessionOutcome::Ended},
    // Denied by the machine, no right to sign in, fresh credentials needed.
    {7, "ERRINFO_SERVER_DENIED_CONNECTION", SessionOutcome::SignInRefused},
    {9, "ERRINFO_SERVER_INSUFFICIENT_PRIVILEGES", SessionOutcome::SignInRefused},
    {10, "ERRINFO_SERVER_FRESH_CREDENTIALS_REQUIRED", SessionOutcome::SignInRefused},
    // Connection failures: the name or the machine cannot be reached (131:
    // a failure without an exit code of its own).
    {131, "", SessionOutcome::Unreachable},
    {139, "ERRCONNECT_DNS_ERROR", SessionOutcome::Unreachable},
    {140, "ERRCONNECT_DNS_NAME_NOT_FOUND", SessionOutcome::Unreachable},
    {141, "ERRCONNECT_CONNECT_FAILED", SessionOutcome::Unreachable},
    {150, "ERRCONNECT_KDC_UNREACHABLE", SessionOutcome::Unreachable},
    // The transport broke off (a refused port and a refused sign-in give the
    // same code and the same error) or the security negotiation failed (133
    // and 146 are the same error; xfreerdp tests for 133 first).
    {133, "ERRCONNECT_SECURITY_NEGO_CONNECT_FAILED", SessionOutcome::TransportFailed},
    {146, "ERRCONNECT_SECURITY_NEGO_CONNECT_FAILED", SessionOutcome::TransportFailed},
    {147, "ERRCONNECT_CONNECT_TRANSPORT_FAILED", SessionOutcome::TransportFailed},
    // The sign-in itself: refused, account locked, disabled, expired,
    // password expired or to be changed, no credentials.
    {132, "ERRCONNECT_AUTHENTICATION_FAILED", SessionOutcome::SignInRefused},
    {134, "ERRCONNECT_LOGON_FAILURE", SessionOutcome::SignInRefused},
    {135, "ERRCONNECT_ACCOUNT_LOCKED_OUT", SessionOutcome::SignInRefused},
    {148, "ERRCONNECT_PASSWORD_EXPIRED", SessionOutcome::SignInRefused},
    {149, "ERRCONNECT_PASSWORD_MUST_CHANGE", SessionOutcome::SignInRefused},
    {151, "ERRCONNECT_ACCOUNT_DISABLED", SessionOutcome::SignInRefused},
    {152, "ERRCONNECT_PASSWORD_CERTAINLY_EXPIRED", SessionOutcome::SignInRefused},
    {153, "ERRCONNECT_CLIENT_REVOKED", SessionOutcome::SignInRefused},
    {154, "ERRCONNECT_WRONG_PASSWORD", SessionOutcome::SignInRefused},
    {155, "ERRCONNECT_ACCESS_DENIED", SessionOutcome::SignInRefused},
    {156, "ERRCONNECT_ACCOUNT_RESTRICTION", SessionOutcome::SignInRefused},
    {157, "ERRCONNECT_ACCOUNT_EXPIRED", SessionOutcome::SignInRefused},
    {158, "ERRCONNECT_LOGON_TYPE_NOT_GRANTED", SessionOutcome::SignInRefused},
    {159, "ERRCONNECT_NO_OR_MISSING_CREDENTIALS", SessionOutcome::SignInRefused},
    // The TLS connection, where a certificate not trusted or changed ends.
    {143, "ERRCONNECT_TLS_CONNECT_FAILED", SessionOutcome::CertificateRefused},
};

// wfreerdp's exit codes: FreeRDP's error value itself, its class in the
// upper 16 bits (1: ERRINFO, the machine's reason for ending the session;
// 2: ERRCONNECT, the connection's failure).
constexpr ExitRow windowsExits[] = {
    // Closed by the user; disconnected or logged off by an administrator or
    // the user, idle or logon time-out, taken over by another connection.
    {0, "ERRINFO_SUCCESS", SessionOutcome::Ended},
    {0x10001, "ERRINFO_RPC_INITIATED_DISCONNECT", SessionOutcome::Ended},
    {0x10002, "ERRINFO_RPC_INITIATED_LOGOFF", SessionOutcome::Ended},
    {0x10003, "ERRINFO_IDLE_TIMEOUT", SessionOutcome::Ended},
    {0x10004, "ERRINFO_LOGON_TIMEOUT", SessionOutcome::Ended},
    {0x10005, "ERRINFO_DISCONNECTED_BY_OTHER_CONNECTION", SessionOutcome::Ended},
    {0x1000B, "ERRINFO_RPC_INITIATED_DISCONNECT_BY_USER", SessionOutcome::Ended},
    {0x1000C, "ERRINFO_LOGOFF_BY_USER", SessionOutcome::Ended},
    // Denied by the machine, no right to sign in, fresh credentials needed.
    {0x10007, "ERRINFO_SERVER_DENIED_CONNECTION", SessionOutcome::SignInRefused},
    {0x10009, "ERRINFO_SERVER_INSUFFICIENT_PRIVILEGES", SessionOutcome::SignInRefused},
    {0x1000A, "ERRINFO_SERVER_FRESH_CREDENTIALS_REQUIRED", SessionOutcome::SignInRefused},
    // The name or the machine cannot be reached.
    {0x20004, "ERRCONNECT_DNS_ERROR", SessionOutcome::Unreachable},
    {0x20005, "ERRCONNECT_DNS_NAME_NOT_FOUND", SessionOutcome::Unreachable},
    {0x20006, "ERRCONNECT_CONNECT_FAILED", SessionOutcome::Unreachable},
    // The TLS connection, where a certificate not trusted or changed ends.
    {0x20008, "ERRCONNECT_TLS_CONNECT_FAILED", SessionOutcome::CertificateRefused},
    // Cancelled by the user.
    {0x2000B, "ERRCONNECT_CONNECT_CANCELLED", SessionOutcome::Ended},
    // The transport broke off or the security negotiation failed: a refused
    // port and a refused sign-in give the same code.
    {0x20002, "ERRCONNECT_CONNECT_UNDEFINED", SessionOutcome::TransportFailed},
    {0x2000C, "ERRCONNECT_SECURITY_NEGO_CONNECT_FAILED", SessionOutcome::TransportFailed},
    {0x2000D, "ERRCONNECT_CONNECT_TRANSPORT_FAILED", SessionOutcome::TransportFailed},
    // The sign-in itself: refused, insufficient rights, the password expired
    // or to be changed, the account revoked, disabled, locked, expired or
    // restricted, no credentials.
    {0x20009, "ERRCONNECT_AUTHENTICATION_FAILED", SessionOutcome::SignInRefused},
    {0x2000A, "ERRCONNECT_INSUFFICIENT_PRIVILEGES", SessionOutcome::SignInRefused},
    {0x2000E, "ERRCONNECT_PASSWORD_EXPIRED", SessionOutcome::SignInRefused},
    {0x2000F, "ERRCONNECT_PASSWORD_CERTAINLY_EXPIRED", SessionOutcome::SignInRefused},
    {0x20010, "ERRCONNECT_CLIENT_REVOKED", SessionOutcome::SignInRefused},
    {0x20012, "ERRCONNECT_ACCOUNT_DISABLED", SessionOutcome::SignInRefused},
    {0x20013, "ERRCONNECT_PASSWORD_MUST_CHANGE", SessionOutcome::SignInRefused},
    {0x20014, "ERRCONNECT_LOGON_FAILURE", SessionOutcome::SignInRefused},
    {0x20015, "ERRCONNECT_WRONG_PASSWORD", SessionOutcome::SignInRefused},
    {0x20016, "ERRCONNECT_ACCESS_DENIED", SessionOutcome::SignInRefused},
    {0x20017, "ERRCONNECT_ACCOUNT_RESTRICTION", SessionOutcome::SignInRefused},
    {0x20018, "ERRCONNECT_ACCOUNT_LOCKED_OUT", SessionOutcome::SignInRefused},
    {0x20019, "ERRCONNECT_ACCOUNT_EXPIRED", SessionOutcome::SignInRefused},
    {0x2001A, "ERRCONNECT_LOGON_TYPE_NOT_GRANTED", SessionOutcome::SignInRefused},
    {0x2001B, "ERRCONNECT_NO_OR_MISSING_CREDENTIALS", SessionOutcome::SignInRefused},
};

template <size_t N>
SessionOutcome outcomeIn(const ExitRow (&rows)[N], quint32 code, bool normalExit, bool stopRequested)
{
    if (stopRequested)
        return SessionOutcome::Ended;
    if (!normalExit)
        return SessionOutcome::Failed;
    for (const ExitRow &row : rows) {
        if (row.code == code)
            return row.outcome;
    }
    return SessionOutcome::Failed;
}

} // namespace

SessionOutcome outcomeOfExit(int exitCode, bool normalExit, bool stopRequested)
{
    // A negative code, none of xfreerdp's, matches no row as it wraps.
    return outcomeIn(x11Exits, quint32(exitCode), normalExit, stopRequested);
}

SessionOutcome outcomeOfWindowsExit(quint32 exitCode, bool normalExit, bool stopRequested)
{
    return outcomeIn(windowsExits, exitCode, normalExit, stopRequested);
}

QString messageKeyOf(SessionOutcome outcome)
{
    switch (outcome) {
    case SessionOutcome::Ended:
    case SessionOutcome::TransportFailed:
        return QString();
    case SessionOutcome::Unreachable:
        return QStringLiteral("rdp_unreachable");
    case SessionOutcome::SignInRefused:
        return QStringLiteral("rdp_signin_refused");
    case SessionOutcome::CertificateRefused:
        return QStringLiteral("rdp_certificate");
    case SessionOutcome::NoClient:
        return QStringLiteral("rdp_no_client");
    case SessionOutcome::Failed:
        return QStringLiteral("rdp_failed");
    }
    return QString();
}

QString freeRdpErrorName(const QByteArray &line)
{
    static const QRegularExpression error(
        QStringLiteral("freerdp_set_last_error\\w*:? +((?:ERRCONNECT|ERRINFO|ERRBASE|ERRLICENSE)_[A-Z0-9_]{1,80})\\b"));
    const QRegularExpressionMatch match = error.match(QString::fromUtf8(line));
    return match.hasMatch() ? match.captured(1) : QString();
}
