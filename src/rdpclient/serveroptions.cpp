/*
 * Turns a list of untrusted command-line words into a ServerOptions value, which planSession later
 * combines with the stored RDP file. Each argument is first tested as a stored file, then matched
 * by the name before its first colon, and its value must pass that name's own check. What passes
 * is copied into fields, into the argument list, or both; what fails leaves only a name or a fixed
 * phrase in the dropped list. Address and port are held back until the loop ends, because a later
 * argument may still change them.
 */
#include "rdpclient/serveroptions.h"

#include "common/serveraddress.h"

#include <QRegularExpression>

namespace {

bool hasControlCharacter(const QString &value)
{
    // The format category covers invisible characters such as zero-width and text-direction marks.
    // The line and paragraph separators have categories of their own, so they are named one by
    // one.
    for (const QChar c : value) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            return true;
    }
    return false;
}

// On a false result number may already hold the out-of-range value, so callers use it only after
// true.
bool readNumber(const QString &value, int low, int high, int &number)
{
    // At most six digits, so toInt cannot overflow; a sign, a space or an empty value does not
    // match.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,6}$"));
    if (!digits.match(value).hasMatch())
        return false;
    number = value.toInt();
    return number >= low && number <= high;
}

bool validSize(const QString &value)
{
    // Groups 1 and 2 hold width and height, group 3 the percentage; only one alternative can
    // match. "1920x1080" passes, while "150%" fits the pattern but fails the range check below.
    static const QRegularExpression size(QStringLiteral("^([0-9]{2,5})x([0-9]{2,5})$|^([0-9]{1,3})%$"));
    const QRegularExpressionMatch match = size.match(value);
    if (!match.hasMatch())
        return false;
    if (!match.captured(3).isEmpty()) {
        const int percent = match.captured(3).toInt();
        return percent >= 1 && percent <= 100;
    }
    return match.captured(1).toInt() <= 16384 && match.captured(2).toInt() <= 16384;
}

QString nameOf(const QString &argument)
{
    const qsizetype colon = argument.indexOf(QLatin1Char(':'));
    QString name = colon < 0 ? argument : argument.left(colon);
    // Bounds what one argument can add to the dropped list: 40 characters and the dots.
    if (name.size() > 40)
        name = name.left(40) + QStringLiteral("...");
    return name;
}

// Replaces an earlier option of the same name, so the program sees each once.
void setOption(QStringList &arguments, const QString &name, const QString &option)
{
    // Runs backwards so that a removal does not shift entries still to be visited. The colon in
    // the prefix test keeps "/d" from removing "/dynamic-resolution".
    for (qsizetype i = arguments.size() - 1; i >= 0; --i) {
        if (arguments.at(i) == name || arguments.at(i).startsWith(name + QLatin1Char(':')))
            arguments.removeAt(i);
    }
    arguments.append(option);
}

} // namespace

bool readMachineAddress(const QString &value, QString &host, int &port)
{
    if (value.trimmed() != value)
        return false;
    QString address = value;
    if (!normaliseServerAddress(address))
        return false;
    const qsizetype colon = address.lastIndexOf(QLatin1Char(':'));
    const int number = address.mid(colon + 1).toInt();
    // Looks at the value as given, not the normalised address, to tell whether a port was named.
    // Without one the result is 0, which lets /port: or the RDP file's port apply.
    if (value.contains(QLatin1Char(':'))) {
        // Also catches text that is no number, which toInt turns into 0.
        if (number < 1)
            return false;
        port = number;
    } else {
        port = 0;
    }
    host = address.left(colon);
    return true;
}

QString normaliseFingerprint(const QString &value)
{
    const qsizetype colon = value.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return QString();
    const QString hash = value.left(colon).toLower();
    int bytes = 0;
    if (hash == QLatin1String("sha256"))
        bytes = 32;
    else if (hash == QLatin1String("sha384"))
        bytes = 48;
    else if (hash == QLatin1String("sha512"))
        bytes = 64;
    else
        return QString();
    static const QRegularExpression plain(QStringLiteral("^[0-9a-fA-F]+$"));
    static const QRegularExpression pairs(QStringLiteral("^[0-9a-fA-F]{2}(:[0-9a-fA-F]{2})*$"));
    const QString hex = value.mid(colon + 1);
    QString digits;
    // Hex that fits neither form, such as colons in uneven places, leaves digits empty, and the
    // length check then refuses it.
    if (pairs.match(hex).hasMatch())
        digits = QString(hex).remove(QLatin1Char(':'));
    else if (plain.match(hex).hasMatch())
        digits = hex;
    if (digits.size() != qsizetype{bytes} * 2)
        return QString();
    QStringList out;
    // Two digits per byte: "SHA256:ab01..." with 64 digits becomes "sha256:AB:01:...".
    for (int i = 0; i < bytes; ++i)
        out.append(digits.mid(qsizetype{i} * 2, 2).toUpper());
    return hash + QLatin1Char(':') + out.join(QLatin1Char(':'));
}

ServerOptions readServerOptions(const QStringList &arguments, const std::function<bool(const QString &)> &isFile)
{
    ServerOptions options;
    // Kept apart so that /port: wins in either order: /port:4000 with a /v: that ends in :5000
    // gives 4000.
    int vPort = 0;
    int portOption = 0;
    for (const QString &argument : arguments) {
        // The stored file: an absolute path too begins with "/".
        if (argument.endsWith(QLatin1String(".rdp"), Qt::CaseInsensitive) && !hasControlCharacter(argument) &&
            isFile(argument)) {
            // The first file wins, unlike the options, where the last one does.
            if (options.rdpFile.isEmpty())
                options.rdpFile = argument;
            else
                options.dropped.append(QStringLiteral("(a second RDP file)"));
            continue;
        }
        if (!argument.startsWith(QLatin1Char('/'))) {
            options.dropped.append(QStringLiteral("(an argument that is not an option)"));
            continue;
        }
        const QString name = nameOf(argument);
        const qsizetype colon = argument.indexOf(QLatin1Char(':'));
        const QString value = colon < 0 ? QString() : argument.mid(colon + 1);
        bool allowed = false;
        if (hasControlCharacter(argument)) {
            allowed = false;
        } else if (colon < 0) {
            // Matched whole and in exact case; "/f:" with a colon takes the branches below and is
            // dropped.
            static const QStringList flags = {QStringLiteral("/f"), QStringLiteral("/multimon"),
                                              QStringLiteral("/span"), QStringLiteral("/dynamic-resolution"),
                                              QStringLiteral("/smart-sizing")};
            allowed = flags.contains(argument);
            if (allowed)
                setOption(options.arguments, argument, argument);
        } else if (name == QLatin1String("/v")) {
            QString host;
            int port = 0;
            allowed = readMachineAddress(value, host, port);
            if (allowed) {
                // Host and port change together: a later /v: without a port also clears the
                // earlier one's.
                options.host = host;
                vPort = port;
            }
        } else if (name == QLatin1String("/port")) {
            int port = 0;
            allowed = readNumber(value, 1, 65535, port);
            if (allowed)
                portOption = port;
        } else if (name == QLatin1String("/u") || name == QLatin1String("/d")) {
            allowed = !value.isEmpty() && value.size() <= 256;
            if (allowed) {
                (name == QLatin1String("/u") ? options.user : options.domain) = value;
                setOption(options.arguments, name, argument);
            }
        } else if (name == QLatin1String("/p")) {
            // An empty password is accepted, and hasPassword tells it from none given. It is not
            // added to the arguments.
            allowed = value.size() <= 512;
            if (allowed) {
                options.password = value;
                options.hasPassword = true;
            }
        } else if (name == QLatin1String("/w") || name == QLatin1String("/h")) {
            // Serves the range check alone; the argument is passed on as written.
            int pixels = 0;
            allowed = readNumber(value, 16, 16384, pixels);
            if (allowed)
                setOption(options.arguments, name, argument);
        } else if (name == QLatin1String("/size")) {
            allowed = validSize(value);
            if (allowed)
                setOption(options.arguments, name, argument);
        } else if (name == QLatin1String("/cert") && value.startsWith(QLatin1String("fingerprint:"))) {
            // sizeof counts the closing null, so one is taken off to skip just the 12 characters
            // of the prefix.
            const QString fingerprint = normaliseFingerprint(value.mid(int(sizeof("fingerprint:")) - 1));
            allowed = !fingerprint.isEmpty();
            if (allowed)
                options.fingerprint = fingerprint;
        }
        // Never the path of an RDP file the launcher does not read: it is the
        // server's word.
        if (!allowed)
            options.dropped.append(argument.endsWith(QLatin1String(".rdp"), Qt::CaseInsensitive)
                                       ? QStringLiteral("(an RDP file other than the stored one)")
                                       : name);
    }
    // The address goes first, with the port /port: names, else the one of /v:.
    options.port = portOption ? portOption : vPort;
    // Neither /v: nor /port: goes through setOption in the loop, so each is added here at most
    // once.
    if (!options.host.isEmpty())
        options.arguments.prepend(QStringLiteral("/v:") + options.host);
    if (options.port)
        options.arguments.append(QStringLiteral("/port:%1").arg(options.port));
    return options;
}

QString tlsFloorOption(const QString &program)
{
    // Only the file name decides: "/usr/bin/xfreerdp3" gets the newer spelling, while a folder
    // named freerdp3 has no effect.
    const QString name = program.section(QLatin1Char('/'), -1);
    if (name.contains(QLatin1String("freerdp3")))
        return QStringLiteral("/tls:seclevel:3");
    return QStringLiteral("/tls-seclevel:3");
}
