/*
 * Decodes a stored RDP file, takes password lines out of its bytes, and reduces its text to the
 * settings the policy table allows. The two filters are separate paths: withoutPasswordLines
 * decodes, drops lines and encodes again in the form it found, while cleanRdpText takes text that
 * is already decoded and builds a new one, along with the values it picked out on the way. Both
 * trim and lower-case a key before comparing it, because the names they compare with are in lower
 * case. No function here changes shared state, so they can be called in any order.
 */
#include "rdpclient/rdpcopy.h"

#include "rdpclient/serveroptions.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <iterator>

namespace {

// The form a file was stored in, remembered so that the filtered text can be written back the same
// way. Utf8 and Utf8Marked differ in the three-byte mark alone.
enum class RdpEncoding { Utf8, Utf8Marked, Utf16Le, Utf16Be };

// Judges by the leading mark and not by the content, so an empty file or one without a mark counts
// as Utf8. The marks tested here must match those in decodeRdpText: withoutPasswordLines calls
// both on the same bytes, and a mark known to just one of them would bring the file back in
// another encoding.
RdpEncoding encodingOf(const QByteArray &bytes)
{
    if (bytes.startsWith("\xFF\xFE"))
        return RdpEncoding::Utf16Le;
    if (bytes.startsWith("\xFE\xFF"))
        return RdpEncoding::Utf16Be;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return RdpEncoding::Utf8Marked;
    return RdpEncoding::Utf8;
}

// The reverse of decodeRdpText. The mark is put back by hand because QStringEncoder writes none
// unless asked to, and toUtf8 writes none either. Empty text still gets its mark: a little-endian
// file that held nothing but a password line becomes the two bytes FF FE.
QByteArray encoded(const QString &text, RdpEncoding encoding)
{
    switch (encoding) {
    case RdpEncoding::Utf16Le:
        return QByteArray("\xFF\xFE").append(QByteArray(QStringEncoder(QStringEncoder::Utf16LE)(text)));
    case RdpEncoding::Utf16Be:
        return QByteArray("\xFE\xFF").append(QByteArray(QStringEncoder(QStringEncoder::Utf16BE)(text)));
    case RdpEncoding::Utf8Marked:
        return QByteArray("\xEF\xBB\xBF").append(text.toUtf8());
    case RdpEncoding::Utf8:
        // Unmarked UTF-8 takes the return below. Without a default label the compiler can warn
        // when an encoding is added and not handled here.
        break;
    }
    return text.toUtf8();
}

} // namespace

QString decodeRdpText(const QByteArray &bytes)
{
    // In each marked case the mark is cut off before decoding, two bytes for UTF-16 and three for
    // UTF-8, so the text begins with the first key.
    if (bytes.startsWith("\xFF\xFE"))
        return QStringDecoder(QStringDecoder::Utf16LE)(bytes.mid(2));
    if (bytes.startsWith("\xFE\xFF"))
        return QStringDecoder(QStringDecoder::Utf16BE)(bytes.mid(2));
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    return QString::fromUtf8(bytes);
}

namespace {

// What of the RDP file reaches FreeRDP: every key FreeRDP 2.11 or 3 reads
// from a file, kept or dropped, and why. A key not in the table is dropped:
// FreeRDP reads no other, and a later FreeRDP must not give one a meaning
// nobody reviewed. Keys are compared without regard to case.
const RdpKeyRule policy[] = {
    // The machine and the account: checked where they are read.
    {"full address", true, "the machine, checked as strictly as the window's server address"},
    {"alternate full address", true, "the machine, checked as strictly as the window's server address"},
    {"server port", true, "the machine's port, checked to be one"},
    {"username", true, "the account on the machine"},
    {"domain", true, "the account on the machine"},
    {"password", false, "handed to FreeRDP on its standard input, never in a file"},
    {"password 51", false, "a password protected for another user's Windows account"},
    // The sign-in and the certificate check are the launcher's.
    {"authentication level", false, "the launcher sets the certificate policy"},
    {"prompt for credentials", false, "the launcher gives the credentials; a prompt would wait for nobody"},
    {"enablerdsaadauth", false, "a sign-in through another service, in a browser"},
    {"negotiate security layer", true, "the machine's own security negotiation; certificates stay checked"},
    {"enablecredsspsupport", true, "the machine's own security negotiation; certificates stay checked"},
    // Other hosts that would see the sign-in or carry the session.
    {"gatewayhostname", false, "another host would carry the session and see the sign-in"},
    {"gatewayusagemethod", false, "another host would carry the session and see the sign-in"},
    {"gatewayprofileusagemethod", false, "another host would carry the session and see the sign-in"},
    {"gatewaycredentialssource", false, "another host would carry the session and see the sign-in"},
    {"gatewayaccesstoken", false, "another host would carry the session and see the sign-in"},
    {"gatewaybrokeringtype", false, "another host would carry the session and see the sign-in"},
    {"promptcredentialonce", false, "the gateway's credentials"},
    {"resourceprovider", false, "a cloud gateway would carry the session"},
    {"wvd endpoint pool", false, "a cloud gateway would carry the session"},
    {"geo", false, "a cloud gateway would carry the session"},
    {"armpath", false, "a cloud gateway would carry the session"},
    {"aadtenantid", false, "a cloud gateway would carry the session"},
    {"diagnosticserviceurl", false, "a cloud gateway's service"},
    {"hubdiscoverygeourl", false, "a cloud gateway's service"},
    {"activityhint", false, "a cloud gateway's service"},
    {"kdcproxyname", false, "another host would see the Kerberos sign-in"},
    {"rdgiskdcproxy", false, "another host would see the Kerberos sign-in"},
    // What would open the user's machine to the remote one.
    {"audiocapturemode", false, "the microphone"},
    {"camerastoredirect", false, "the cameras"},
    {"encode redirected video capture", false, "the cameras"},
    {"redirected video capture encoding quality", false, "the cameras"},
    {"redirectlocation", false, "the machine's location"},
    {"redirectwebauthn", false, "the security keys of WebAuthn sign-ins"},
    {"redirectsmartcards", false, "the smart cards"},
    {"drivestoredirect", false, "the drives and folders"},
    {"redirectdrives", false, "the drives and folders"},
    {"devicestoredirect", false, "plug and play devices"},
    {"usbdevicestoredirect", false, "USB devices"},
    {"redirectprinters", false, "the printers"},
    {"redirectcomports", false, "the serial and parallel ports"},
    {"redirectposdevices", false, "the serial and parallel ports (FreeRDP reads it as redirectcomports)"},
    {"redirectclipboard", true, "the clipboard, which FreeRDP shares unless told not to; 0 turns it off"},
    {"disableclipboardredirection", true, "can only turn a redirection off"},
    {"disableprinterredirection", true, "can only turn a redirection off"},
    {"redirectdirectx", true, "FreeRDP does nothing with it"},
    // Playback and the remote side only.
    {"audiomode", true, "where the remote sound plays"},
    {"audioqualitymode", true, "the remote sound's quality"},
    {"videoplaybackmode", true, "how remote video is sent"},
    {"keyboardhook", true, "where key combinations go while the session has the focus"},
    {"disable ctrl+alt+del", true, "the remote sign-in screen"},
    {"connect to console", true, "which remote session"},
    {"administrative session", true, "which remote session"},
    {"loadbalanceinfo", true, "the machine's own connection broker"},
    {"use redirection server name", true, "the machine's own connection broker"},
    {"pcb", true, "the machine's own connection broker"},
    {"public mode", true, "keeps less on the user's machine"},
    {"alternate shell", true, "the program started on the machine"},
    {"shell working directory", true, "the program started on the machine"},
    {"remoteapplicationmode", true, "a remote program instead of the desktop"},
    {"remoteapplicationname", true, "a remote program instead of the desktop"},
    {"remoteapplicationicon", true, "a remote program instead of the desktop"},
    {"remoteapplicationprogram", true, "a remote program instead of the desktop"},
    {"remoteapplicationfile", true, "a remote program instead of the desktop"},
    {"remoteapplicationguid", true, "a remote program instead of the desktop"},
    {"remoteapplicationcmdline", true, "a remote program instead of the desktop"},
    {"remoteapplicationexpandcmdline", true, "a remote program instead of the desktop"},
    {"remoteapplicationexpandworkingdir", true, "a remote program instead of the desktop"},
    {"disableremoteappcapscheck", true, "a remote program instead of the desktop"},
    {"disableconnectionsharing", true, "a remote program instead of the desktop"},
    {"workspaceid", true, "the remote workspace"},
    {"enableworkspacereconnect", true, "the remote workspace"},
    // The window, the screen and the connection's speed.
    {"screen mode id", true, "window or full screen"},
    {"use multimon", true, "the screens the session takes"},
    {"selectedmonitors", true, "the screens the session takes"},
    {"maximizetocurrentdisplays", true, "the screens the session takes"},
    {"singlemoninwindowedmode", true, "the screens the session takes"},
    {"span monitors", true, "the screens the session takes"},
    {"smart sizing", true, "the window's scaling"},
    {"dynamic resolution", true, "the window's scaling"},
    {"enablesuperpan", true, "the window's scaling"},
    {"superpanaccelerationfactor", true, "the window's scaling"},
    {"desktopwidth", true, "the desktop's size"},
    {"desktopheight", true, "the desktop's size"},
    {"desktop size id", true, "the desktop's size"},
    {"desktopscalefactor", true, "the desktop's size"},
    {"session bpp", true, "the colour depth"},
    {"winposstr", true, "the window's place"},
    {"pinconnectionbar", true, "the full-screen bar"},
    {"displayconnectionbar", true, "the full-screen bar"},
    {"compression", true, "the connection's speed"},
    {"connection type", true, "the connection's speed"},
    {"networkautodetect", true, "the connection's speed"},
    {"bandwidthautodetect", true, "the connection's speed"},
    {"disable wallpaper", true, "the connection's speed"},
    {"allow font smoothing", true, "the connection's speed"},
    {"allow desktop composition", true, "the connection's speed"},
    {"disable full window drag", true, "the connection's speed"},
    {"disable menu anims", true, "the connection's speed"},
    {"disable themes", true, "the connection's speed"},
    {"disable cursor setting", true, "the connection's speed"},
    {"bitmapcachesize", true, "the connection's speed"},
    {"bitmapcachepersistenable", true, "the connection's speed"},
    {"autoreconnection enabled", true, "a dropped connection comes back"},
    {"autoreconnect max retries", true, "a dropped connection comes back"},
};

// Finds a key's rule by an exact comparison, so the caller must pass the key trimmed and in lower
// case; "Username" would find nothing. The result points into the constant table and stays valid;
// it is null for a key without a rule, which cleanRdpText treats as dropped.
const RdpKeyRule *ruleOf(const QString &key)
{
    for (const RdpKeyRule &rule : policy) {
        if (key == QLatin1String(rule.key))
            return &rule;
    }
    return nullptr;
}

bool hasControlCharacter(const QString &value)
{
    for (const QChar c : value) {
        // The control category covers the tab, the carriage return and the C1 controls such as
        // U+0085. U+2028 and U+2029 belong to separator categories of their own, hence the two
        // extra tests. A reader that took one of these for a line end would see a second setting
        // inside a value.
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return true;
    }
    return false;
}

} // namespace

// The list is a copy, but the key and why pointers in it still refer to the string literals of the
// table, which live as long as the program.
QList<RdpKeyRule> rdpKeyPolicy()
{
    return QList<RdpKeyRule>(std::begin(policy), std::end(policy));
}

std::optional<QByteArray> withoutPasswordLines(const QByteArray &bytes)
{
    const RdpEncoding encoding = encodingOf(bytes);
    const QString text = decodeRdpText(bytes);
    QString kept;
    bool removed = false;
    qsizetype from = 0;
    while (from < text.size()) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), from);
        // The line keeps its own line end, so kept lines go back with the CRLF or LF they had. In
        // "a:i:1\r\nPassword:s:x\r\nb:i:2" the lines span 0 to 7, 7 to 21 and 21 to 26; the last
        // has no line feed and ends with the text.
        end = end < 0 ? text.size() : end + 1;
        const QStringView line = QStringView(text).mid(from, end - from);
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        // The key is what stands before the first colon, so the type and value play no part. A
        // line without a colon gets an empty key and is kept.
        const QString key = colon < 0 ? QString() : line.left(colon).trimmed().toString().toLower();
        if (key == QLatin1String("password") || key == QLatin1String("password 51"))
            removed = true;
        else
            kept += line;
        from = end;
    }
    // No value tells the caller that there is nothing to rewrite. It differs from an empty result,
    // which means that a password line was the whole of an unmarked file.
    if (!removed)
        return std::nullopt;
    return encoded(kept, encoding);
}

// Each line passes three stages: its form is checked, the table gives a first verdict, and the
// branches for particular keys may overrule that verdict and take values out. A line that passes
// is copied as it was written, without its line end; one that fails leaves just its key or a fixed
// phrase in the dropped list, so no value can reach a report that way.
RdpCopy cleanRdpText(const QString &text)
{
    // The key group cannot hold a colon, so it ends at the first one, while the value may hold
    // more: "full address:s:pc:3390" gives the value "pc:3390". A key has 1 to 64 characters and
    // starts with a letter or digit, which shuts out lines beginning with "/". The type letter
    // must be in lower case.
    static const QRegularExpression setting(QStringLiteral("^([A-Za-z0-9][A-Za-z0-9 _.+\\-]{0,63}):([sib]):(.*)$"));
    RdpCopy copy;
    QStringList kept;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (QString line : lines) {
        // The carriage return of a CRLF has to go before the control character check, which would
        // otherwise refuse every line of a Windows file. One in the middle of a line stays and
        // gets that line dropped.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // Blank lines vanish without an entry in the dropped list.
        if (line.trimmed().isEmpty())
            continue;
        const QRegularExpressionMatch match = setting.match(line);
        if (!match.hasMatch() || hasControlCharacter(line)) {
            copy.dropped.append(QStringLiteral("(a line that is not a setting)"));
            continue;
        }
        // Keys are compared without regard to case, as the program reads them.
        const QString key = match.captured(1).trimmed().toLower();
        const QString type = match.captured(2);
        const QString value = match.captured(3);
        const RdpKeyRule *rule = ruleOf(key);
        // The default verdict; a key without a rule gives a null pointer and is not kept.
        bool keep = rule && rule->kept;
        // The password never enters the copy, whatever its type or the table says. A value of type
        // "s" is handed over separately, and the last such line wins. hasPassword tells an empty
        // password from none at all.
        if (key == QLatin1String("password")) {
            keep = false;
            if (type == QLatin1String("s")) {
                copy.password = value;
                copy.hasPassword = true;
            }
        } else if (key == QLatin1String("full address") || key == QLatin1String("alternate full address")) {
            QString host;
            int port = 0;
            // Both addresses must pass the same check to stay, but the alternate one does not set
            // the host or port that the launcher uses.
            keep = type == QLatin1String("s") && readMachineAddress(value, host, port);
            if (keep && key == QLatin1String("full address")) {
                copy.host = host;
                // A port in the address replaces one already taken from "server port"; a port of 0
                // leaves that one in place.
                if (port)
                    copy.port = port;
            }
        } else if (key == QLatin1String("server port")) {
            bool ok = false;
            const int port = value.toInt(&ok);
            // The ok flag catches text that is no number or overflows an int; the range then
            // refuses values such as 0 and 70000.
            keep = type == QLatin1String("i") && ok && port >= 1 && port <= 65535;
            // With the test above for the address, this makes the result independent of line
            // order: given "pc:3390" and a server port of 3389, the port is 3390 whichever comes
            // first. The "server port" line stays in the text even when its number is not used.
            if (keep && !copy.port)
                copy.port = port;
        } else if (key == QLatin1String("username") && type == QLatin1String("s")) {
            copy.user = value;
        } else if (key == QLatin1String("domain") && type == QLatin1String("s")) {
            copy.domain = value;
        }
        if (keep)
            kept.append(line);
        else
            copy.dropped.append(key);
    }
    // Every kept line ends with CRLF, the last one too, whatever line ends the input had. With
    // nothing kept the text is empty rather than a lone CRLF.
    copy.text = kept.isEmpty() ? QString() : kept.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    return copy;
}
