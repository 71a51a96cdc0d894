#include "rdpclient/outcome.h"

#include <QRegularExpression>

SessionOutcome outcomeOfExit(int exitCode, bool normalExit, bool stopRequested)
{
    if (stopRequested)
        return SessionOutcome::Ended;
    if (!normalExit)
        return SessionOutcome::Failed;
    switch (exitCode) {
    // Closed by the user, disconnected or logged off by the machine, idle or
    // logon time-out, the session taken over by another connection, a
    // connection cancelled by the user.
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 11:
    case 145:
        return SessionOutcome::Ended;
    // Denied by the machine, no right to sign in, fresh credentials needed.
    case 7:
    case 9:
    case 10:
        return SessionOutcome::SignInRefused;
    // Connection failures: the name or the machine cannot be reached.
    case 131:
    case 139:
    case 140:
    case 141:
    case 150:
        return SessionOutcome::Unreachable;
    // The transport broke off (a refused port and a refused sign-in give the
    // same code) or the security negotiation failed.
    case 133:
    case 146:
    case 147:
        return SessionOutcome::TransportFailed;
    // The sign-in itself: refused, account locked, disabled, expired,
    // password expired or to be changed, no credentials.
    case 132:
    case 134:
    case 135:
    case 148:
    case 149:
    case 151:
    case 152:
    case 153:
    case 154:
    case 155:
    case 156:
    case 157:
    case 158:
    case 159:
        return SessionOutcome::SignInRefused;
    // The TLS connection, where a certificate not trusted or changed ends.
    case 143:
        return SessionOutcome::CertificateRefused;
    default:
        return SessionOutcome::Failed;
    }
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

SessionOutcome outcomeOfWindowsExit(quint32 exitCode, bool normalExit, bool stopRequested)
{
    if (stopRequested)
        return SessionOutcome::Ended;
    if (!normalExit)
        return SessionOutcome::Failed;
    if (exitCode == 0)
        return SessionOutcome::Ended;
    const quint32 reason = exitCode & 0xFFFFU;
    switch (exitCode >> 16) {
    // The machine ended the session.
    case 1:
        switch (reason) {
        // Disconnected or logged off by an administrator or the user, idle
        // or logon time-out, taken over by another connection.
        case 0x01:
        case 0x02:
        case 0x03:
        case 0x04:
        case 0x05:
        case 0x0B:
        case 0x0C:
            return SessionOutcome::Ended;
        // Denied by the machine, no right to sign in, fresh credentials needed.
        case 0x07:
        case 0x09:
        case 0x0A:
            return SessionOutcome::SignInRefused;
        default:
            return SessionOutcome::Failed;
        }
    // The connection failed.
    case 2:
        switch (reason) {
        // The name or the machine cannot be reached.
        case 0x04:
        case 0x05:
        case 0x06:
            return SessionOutcome::Unreachable;
        // The TLS connection, where a certificate not trusted or changed ends.
        case 0x08:
            return SessionOutcome::CertificateRefused;
        // Cancelled by the user.
        case 0x0B:
            return SessionOutcome::Ended;
        // The transport broke off or the security negotiation failed: a
        // refused port and a refused sign-in give the same code.
        case 0x02:
        case 0x0C:
        case 0x0D:
            return SessionOutcome::TransportFailed;
        // The sign-in itself: refused, insufficient rights, the password
        // expired or to be changed, the account revoked, disabled, locked,
        // expired or restricted, no credentials.
        case 0x09:
        case 0x0A:
        case 0x0E:
        case 0x0F:
        case 0x10:
        case 0x12:
        case 0x13:
        case 0x14:
        case 0x15:
        case 0x16:
        case 0x17:
        case 0x18:
        case 0x19:
        case 0x1A:
        case 0x1B:
            return SessionOutcome::SignInRefused;
        default:
            return SessionOutcome::Failed;
        }
    default:
        return SessionOutcome::Failed;
    }
}

QString freeRdpErrorName(const QByteArray &line)
{
    static const QRegularExpression error(
        QStringLiteral("freerdp_set_last_error\\w*:? +((?:ERRCONNECT|ERRINFO|ERRBASE|ERRLICENSE)_[A-Z0-9_]{1,80})\\b"));
    const QRegularExpressionMatch match = error.match(QString::fromUtf8(line));
    return match.hasMatch() ? match.captured(1) : QString();
}
