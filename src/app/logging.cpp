#include "app/logging.h"

Q_LOGGING_CATEGORY(lcApp, "vdi.app", QtDebugMsg)
Q_LOGGING_CATEGORY(lcSession, "vdi.session", QtDebugMsg)
Q_LOGGING_CATEGORY(lcVms, "vdi.vms", QtDebugMsg)
Q_LOGGING_CATEGORY(lcLaunch, "vdi.launch", QtDebugMsg)
Q_LOGGING_CATEGORY(lcSettings, "vdi.settings", QtDebugMsg)

namespace {

// True for a character that must not reach a log line as it is: C0 and C1
// controls; the line and paragraph separators; every format character
// (the direction marks, embeddings, overrides and isolates, U+061C among
// them; the zero-width space, joiners and word joiner, U+2060; the byte
// order mark; soft hyphen; the invisible tag characters); and a surrogate
// that is not half of a pair.
bool mustEscape(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

// The escaped form of the first maxChars UTF-16 units of text.
QString escapedHead(QStringView text, int maxChars)
{
    const qsizetype shown = qMin<qsizetype>(text.size(), qMax(0, maxChars));
    QString out;
    out.reserve(shown + 16);
    for (qsizetype i = 0; i < shown; ++i) {
        const char16_t unit = text[i].unicode();
        switch (unit) {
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
        char32_t c = unit;
        qsizetype units = 1;
        if (QChar::isHighSurrogate(unit) && i + 1 < shown && QChar::isLowSurrogate(text[i + 1].unicode())) {
            c = QChar::surrogateToUcs4(unit, text[i + 1].unicode());
            units = 2;
        }
        if (!mustEscape(c))
            out += text.mid(i, units);
        else if (c < 0x80)
            out += QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
        else if (c <= 0xffff)
            out += QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
        else
            out += QStringLiteral("\\U%1").arg(uint(c), 8, 16, QLatin1Char('0'));
        i += units - 1;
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
