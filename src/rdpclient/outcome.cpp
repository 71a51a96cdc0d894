#include "rdpclient/outcome.h"

#include <QRegularExpression>

namespace {

// One exit of FreeRDP's client: its exit code (or, for wfreerdp, FreeRDP's
// error value), what it means to the user, and the name FreeRDP gives that
// error. A code that is not listed means Failed.
struct ExitRow {
    quint32 code;
    SessionOutcome outcome;
    const char *freeRdpName;
};

// xfreerdp's exit codes (client/X11/xfreerdp.h): 0-11 the machine's reason
// for ending the session, 128 on the connection's failure, each named by the
// error freerdp_connect left.
constexpr ExitRow x11Exits[] = {
    // Closed by the user, disconnected or logged off by the machine, idle or
    // logon time-out, the session taken over by another connection, a
    // connection cancelled by the user.
    {0, SessionOutcome::Ended, "ERRINFO_SUCCESS"},
    {1, SessionOutcome::Ended, "ERRINFO_RPC_INITIATED_DISCONNECT"},
    {2, SessionOutcome::Ended, "ERRINFO_RPC_INITIATED_LOGOFF"},
    {3, SessionOutcome::Ended, "ERRINFO_IDLE_TIMEOUT"},
    {4, SessionOutcome::Ended, "ERRINFO_LOGON_TIMEOUT"},
    {5, SessionOutcome::Ended, "ERRINFO_DISCONNECTED_BY_OTHER_CONNECTION"},
    {11, SessionOutcome::Ended, "ERRINFO_RPC_INITIATED_DISCONNECT_BY_USER"},
    {145, SessionOutcome::Ended, "ERRCONNECT_CONNECT_CANCELLED"},
    // Denied by the machine, no right to sign in, fresh credentials needed.
    {7, SessionOutcome::SignInRefused, "ERRINFO_SERVER_DENIED_CONNECTION"},
    {9, SessionOutcome::SignInRefused, "ERRINFO_SERVER_INSUFFICIENT_PRIVILEGES"},
    {10, SessionOutcome::SignInRefused, "ERRINFO_SERVER_FRESH_CREDENTIALS_REQUIRED"},
    // Connection failures: the name or the machine cannot be reached (131:
    // a failure without an exit code of its own).
    {131, SessionOutcome::Unreachable, ""},
    {139, SessionOutcome::Unreachable, "ERRCONNECT_DNS_ERROR"},
    {140, SessionOutcome::Unreachable, "ERRCONNECT_DNS_NAME_NOT_FOUND"},
    {141, SessionOutcome::Unreachable, "ERRCONNECT_CONNECT_FAILED"},
    {150, SessionOutcome::Unreachable, "ERRCONNECT_KDC_UNREACHABLE"},
    // The transport broke off (a refused port and a refused sign-in give the
    // same code and the same error) or the security negotiation failed (133
    // and 146 are the same error; xfreerdp tests for 133 first).
    {133, SessionOutcome::TransportFailed, "ERRCONNECT_SECURITY_NEGO_CONNECT_FAILED"},
    {146, SessionOutcome::TransportFailed, "ERRCONNECT_SECURITY_NEGO_CONNECT_FAILED"},
    {147, SessionOutcome::TransportFailed, "ERRCONNECT_CONNECT_TRANSPORT_FAILED"},
    // The sign-in itself: refused, account locked, disabled, expired,
    // password expired or to be changed, no credentials.
    {132, SessionOutcome::SignInRefused, "ERRCONNECT_AUTHENTICATION_FAILED"},
    {134, SessionOutcome::SignInRefused, "ERRCONNECT_LOGON_FAILURE"},
    {135, SessionOutcome::SignInRefused, "ERRCONNECT_ACCOUNT_LOCKED_OUT"},
    {148, SessionOutcome::SignInRefused, "ERRCONNECT_PASSWORD_EXPIRED"},
    {149, SessionOutcome::SignInRefused, "ERRCONNECT_PASSWORD_MUST_CHANGE"},
    {151, SessionOutcome::SignInRefused, "ERRCONNECT_ACCOUNT_DISABLED"},
    {152, SessionOutcome::SignInRefused, "ERRCONNECT_PASSWORD_CERTAINLY_EXPIRED"},
    {153, SessionOutcome::SignInRefused, "ERRCONNECT_CLIENT_REVOKED"},
    {154, SessionOutcome::SignInRefused, "ERRCONNECT_WRONG_PASSWORD"},
    {155, SessionOutcome::SignInRefused, "ERRCONNECT_ACCESS_DENIED"},
    {156, SessionOutcome::SignInRefused, "ERRCONNECT_ACCOUNT_RESTRICTION"},
    {157, SessionOutcome::SignInRefused, "ERRCONNECT_ACCOUNT_EXPIRED"},
    {158, SessionOutcome::SignInRefused, "ERRCONNECT_LOGON_TYPE_NOT_GRANTED"},
    {159, SessionOutcome::SignInRefused, "ERRCONNECT_NO_OR_MISSING_CREDENTIALS"},
    // The TLS connection, where a certificate not trusted or changed ends.
    {143, SessionOutcome::CertificateRefused, "ERRCONNECT_TLS_CONNECT_FAILED"},
};

// wfreerdp's exit codes: FreeRDP's error value itself, its class in the
// upper 16 bits (1: ERRINFO, the machine's reason for ending the session;
// 2: ERRCONNECT, the connection's failure).
constexpr ExitRow windowsExits[] = {
    // Closed by the user; disconnected or logged off by an administrator or
    // the user, idle or logon time-out, taken over by another connection.
    {0, SessionOutcome::Ended, "ERRINFO_SUCCESS"},
    {0x10001, SessionOutcome::Ended, "ERRINFO_RPC_INITIATED_DISCONNECT"},
    {0x10002, SessionOutcome::Ended, "ERRINFO_RPC_INITIATED_LOGOFF"},
    {0x10003, SessionOutcome::Ended, "ERRINFO_IDLE_TIMEOUT"},
    {0x10004, SessionOutcome::Ended, "ERRINFO_LOGON_TIMEOUT"},
    {0x10005, SessionOutcome::Ended, "ERRINFO_DISCONNECTED_BY_OTHER_CONNECTION"},
    {0x1000B, SessionOutcome::Ended, "ERRINFO_RPC_INITIATED_DISCONNECT_BY_USER"},
    {0x1000C, SessionOutcome::Ended, "ERRINFO_LOGOFF_BY_USER"},
    // Denied by the machine, no right to sign in, fresh credentials needed.
    {0x10007, SessionOutcome::SignInRefused, "ERRINFO_SERVER_DENIED_CONNECTION"},
    {0x10009, SessionOutcome::SignInRefused, "ERRINFO_SERVER_INSUFFICIENT_PRIVILEGES"},
    {0x1000A, SessionOutcome::SignInRefused, "ERRINFO_SERVER_FRESH_CREDENTIALS_REQUIRED"},
    // The name or the machine cannot be reached.
    {0x20004, SessionOutcome::Unreachable, "ERRCONNECT_DNS_ERROR"},
    {0x20005, SessionOutcome::Unreachable, "ERRCONNECT_DNS_NAME_NOT_FOUND"},
    {0x20006, SessionOutcome::Unreachable, "ERRCONNECT_CONNECT_FAILED"},
    // The TLS connection, where a certificate not trusted or changed ends.
    {0x20008, SessionOutcome::CertificateRefused, "ERRCONNECT_TLS_CONNECT_FAILED"},
    // Cancelled by the user.
    {0x2000B, SessionOutcome::Ended, "ERRCONNECT_CONNECT_CANCELLED"},
    // The transport broke off or the security negotiation failed: a refused
    // port and a refused sign-in give the same code.
    {0x20002, SessionOutcome::TransportFailed, "ERRCONNECT_CONNECT_UNDEFINED"},
    {0x2000C, SessionOutcome::TransportFailed, "ERRCONNECT_SECURITY_NEGO_CONNECT_FAILED"},
    {0x2000D, SessionOutcome::TransportFailed, "ERRCONNECT_CONNECT_TRANSPORT_FAILED"},
    // The sign-in itself: refused, insufficient rights, the password expired
    // or to be changed, the account revoked, disabled, locked, expired or
    // restricted, no credentials.
    {0x20009, SessionOutcome::SignInRefused, "ERRCONNECT_AUTHENTICATION_FAILED"},
    {0x2000A, SessionOutcome::SignInRefused, "ERRCONNECT_INSUFFICIENT_PRIVILEGES"},
    {0x2000E, SessionOutcome::SignInRefused, "ERRCONNECT_PASSWORD_EXPIRED"},
    {0x2000F, SessionOutcome::SignInRefused, "ERRCONNECT_PASSWORD_CERTAINLY_EXPIRED"},
    {0x20010, SessionOutcome::SignInRefused, "ERRCONNECT_CLIENT_REVOKED"},
    {0x20012, SessionOutcome::SignInRefused, "ERRCONNECT_ACCOUNT_DISABLED"},
    {0x20013, SessionOutcome::SignInRefused, "ERRCONNECT_PASSWORD_MUST_CHANGE"},
    {0x20014, SessionOutcome::SignInRefused, "ERRCONNECT_LOGON_FAILURE"},
    {0x20015, SessionOutcome::SignInRefused, "ERRCONNECT_WRONG_PASSWORD"},
    {0x20016, SessionOutcome::SignInRefused, "ERRCONNECT_ACCESS_DENIED"},
    {0x20017, SessionOutcome::SignInRefused, "ERRCONNECT_ACCOUNT_RESTRICTION"},
    {0x20018, SessionOutcome::SignInRefused, "ERRCONNECT_ACCOUNT_LOCKED_OUT"},
    {0x20019, SessionOutcome::SignInRefused, "ERRCONNECT_ACCOUNT_EXPIRED"},
    {0x2001A, SessionOutcome::SignInRefused, "ERRCONNECT_LOGON_TYPE_NOT_GRANTED"},
    {0x2001B, SessionOutcome::SignInRefused, "ERRCONNECT_NO_OR_MISSING_CREDENTIALS"},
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
