#include "app/logging.h"

Q_LOGGING_CATEGORY(lcApp, "vdi.app", QtDebugMsg)
Q_LOGGING_CATEGORY(lcSession, "vdi.session", QtDebugMsg)
Q_LOGGING_CATEGORY(lcVms, "vdi.vms", QtDebugMsg)
Q_LOGGING_CATEGORY(lcLaunch, "vdi.launch", QtDebugMsg)
Q_LOGGING_CATEGORY(lcSettings, "vdi.settings", QtDebugMsg)

namespace {

// The escaped form of the first maxChars characters of text.
QString escapedHead(QStringView text, int maxChars)
{
    const qsizetype shown = qMin<qsizetype>(text.size(), qMax(0, maxChars));
    QString out;
    out.reserve(shown + 16);
    for (qsizetype i = 0; i < shown; ++i) {
        const char16_t c = text[i].unicode();
        switch (c) {
        case u'\\':
            out += QLatin1String("\\\\");
            continue;
        case u'\n':
            out += QLatin1String("\\n");
            continue;
        case u'\r':
            out += QLatin1String("\\r");
            continue;
        case u'\t':
            out += QLatin1String("\\t");
            continue;
        default:
            break;
        }
        // C0 and C1 controls, and the characters that break or reorder a
        // line on display (line separators, zero-width and direction marks).
        const bool control = c < 0x20 || (c >= 0x7f && c < 0xa0);
        const bool invisible = c == 0x2028 || c == 0x2029 || c == 0xfeff || (c >= 0x200b && c <= 0x200f) ||
                               (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
        if (control && c < 0x80)
            out += QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
        else if (control || invisible)
            out += QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
        else
            out += QChar(c);
    }
    return out;
}

} // namespace

QString logText(QStringView text, int maxChars)
{
    QString out = escapedHead(text, maxChars);
    if (text.size() > maxChars)
        out += QStringLiteral("... (cut, %1 characters in all)").arg(text.size());
    return out;
}

QString logText(const QByteArray &bytes, int maxChars)
{
    // Only the start is decoded: a body of megabytes costs no more than its
    // first few hundred characters (a UTF-8 character takes at most 4 bytes).
    const qsizetype head = qMin<qsizetype>(bytes.size(), qsizetype(qMax(0, maxChars)) * 4);
    const QString decoded = QString::fromUtf8(bytes.constData(), head);
    QString out = escapedHead(decoded, maxChars);
    if (head < bytes.size() || decoded.size() > maxChars)
        out += QStringLiteral("... (cut, %1 bytes in all)").arg(bytes.size());
    return out;
}
