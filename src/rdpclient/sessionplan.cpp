#include "rdpclient/sessionplan.h"

#include "rdpclient/rdpcopy.h"

SessionPlan planSession(const SessionInputs &inputs)
{
    const ServerOptions &options = inputs.options;
    SessionPlan plan;
    plan.program = inputs.program;

    RdpCopy copy;
    if (inputs.rdpFile) {
        copy = cleanRdpText(decodeRdpText(*inputs.rdpFile));
        if (!copy.dropped.isEmpty())
            plan.notes << QStringLiteral("left out of the RDP file: %1").arg(copy.dropped.join(QStringLiteral(", ")));
    }
    plan.host = options.host.isEmpty() ? copy.host : options.host;
    if (options.port)
        plan.port = options.port;
    else if (copy.port)
        plan.port = copy.port;
    if (plan.host.isEmpty()) {
        copy.password.fill(QLatin1Char('\0'));
        plan.problem = QStringLiteral("neither the RDP file nor the arguments name a machine");
        return plan;
    }
    plan.rdpText = copy.text.isEmpty() ? QStringLiteral("full address:s:%1\r\n").arg(plan.host) : copy.text;

    plan.arguments = options.arguments;
    plan.arguments << tlsFloorOption(inputs.program);
    if (inputs.strictCertificates) {
        if (!options.fingerprint.isEmpty())
            plan.notes << QStringLiteral(
                "left out the server's certificate fingerprint: strict certificate checks are on");
        plan.certificates = CertificatePolicy::Strict;
        plan.arguments << QStringLiteral("/cert:deny");
    } else if (!options.fingerprint.isEmpty()) {
        // In this order: a later /cert:deny drops the accepted fingerprint.
        plan.certificates = CertificatePolicy::Pinned;
        plan.arguments << QStringLiteral("/cert:deny") << QStringLiteral("/cert:fingerprint:") + options.fingerprint;
    } else {
        plan.certificates = CertificatePolicy::FirstUse;
        plan.arguments << QStringLiteral("/cert:tofu");
    }

    // The window's password first, then the arguments', then the file's.
    const bool hasPassword = inputs.hasPassword || options.hasPassword || copy.hasPassword;
    const bool hasUser = !options.user.isEmpty() || !copy.user.isEmpty();
    // Every prompt reads the standard input, which holds the password alone
    // and then ends: a further question (a certificate, another user) fails
    // instead of waiting for an answer nobody can give.
    // With a user and a password FreeRDP reads the password at once, not only
    // when the machine asks through NLA: a machine that signs in over TLS
    // alone would otherwise show its own sign-in screen.
    // FreeRDP asks for the user first when it knows none: the password would
    // become the user name, so it is given only with a user.
    const bool givesPassword = hasPassword && hasUser;
    plan.arguments << (givesPassword ? QStringLiteral("/from-stdin:force") : QStringLiteral("/from-stdin"))
                   << QStringLiteral("/log-level:WARN") << QStringLiteral("/log-filters:com.freerdp.utils:OFF");
    if (givesPassword) {
        const QString &password = inputs.hasPassword    ? inputs.password
                                  : options.hasPassword ? options.password
                                                        : copy.password;
        plan.standardInput = password.toUtf8() + '\n';
    }
    copy.password.fill(QLatin1Char('\0'));
    return plan;
}
