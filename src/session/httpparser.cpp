/*
 * Drives a resumable state machine over the bytes of a reply. next() loops in the current state
 * until it has a step to report, and a line split between pieces waits in the shared line buffer,
 * filled by takeLine(). parseStatusLine() and addField() read the finished lines, and the blank
 * line after the fields calls finishHeaders(), which picks the state that measures the body.
 * Errors met on the way go through fail(), after which the parser stays failed. The caller offers
 * unconsumed bytes again and reports the end of the connection through closed(), the only way a
 * body without a length can finish.
 */
#include "session/httpparser.h"

#include <cstring>

namespace {

bool isTokenChar(char c)
{
    if (c >= '0' && c <= '9')
        return true;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
        return true;
    // strchr also finds the terminating NUL of its string, so a NUL byte would pass as a token
    // character without the second test.
    return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != '\0';
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// A field value may hold visible bytes, blanks and obs-text, never a
// control byte (CR, NUL, ...).
bool isAcceptableValue(const QByteArray &value)
{
    for (const char c : value) {
        // Where char is signed, a byte such as 0xE9 is negative and would fall below 0x20; the
        // cast keeps obs-text acceptable.
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\t') || u == 0x7f)
            return false;
    }
    return true;
}

QByteArray trimmedBlanks(const QByteArray &value)
{
    qsizetype begin = 0;
    qsizetype end = value.size();
    // A value of nothing but blanks ends with begin equal to end and gives an empty result.
    while (begin < end && isBlank(value.at(begin)))
        ++begin;
    while (end > begin && isBlank(value.at(end - 1)))
        --end;
    return value.mid(begin, end - begin);
}

// The comma-separated elements of the values of every field named name,
// trimmed, empty ones left out.
QList<QByteArray> listOf(const HttpResponseParser::Fields &fields, const char *name)
{
    QList<QByteArray> elements;
    for (const auto &field : fields) {
        if (field.first.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        // Repeated fields join into one list in their order of arrival: "a, b" followed by a
        // second field "c" gives a, b, c.
        for (const QByteArray &element : field.second.split(',')) {
            const QByteArray trimmed = trimmedBlanks(element);
            if (!trimmed.isEmpty())
                elements.append(trimmed);
        }
    }
    return elements;
}

// Tells an absent field from one that is present but lists nothing, such as a lone comma; listOf()
// returns an empty list for both.
bool hasField(const HttpResponseParser::Fields &fields, const char *name)
{
    for (const auto &field : fields) {
        if (field.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace

HttpResponseParser::HttpResponseParser(bool headRequest, int maxHeaderBytes, int maxHeaderFields)
    : head(headRequest), headerBound(maxHeaderBytes), fieldBound(maxHeaderFields)
{
}

// Enters the final Failed state. The fields gathered so far are dropped, so fields() is empty
// after a fault, while the status code and the started() flag stay as they were.
HttpResponseParser::Step HttpResponseParser::fail(const QString &reason, qsizetype consumed)
{
    state = Failed;
    why = reason;
    line = QByteArray();
    headerFields.clear();
    Step step;
    step.kind = Step::Fault;
    step.consumed = consumed;
    return step;
}

// A false return means either that the line is unfinished, with the whole piece taken into the
// buffer, or that tooLong is set, with nothing of this piece taken. Callers have to clear the line
// buffer after using a line, because the next call appends to it.
bool HttpResponseParser::takeLine(const char *data, qsizetype size, qsizetype &consumed, int bound, bool &tooLong)
{
    tooLong = false;
    const char *start = data + consumed;
    const qsizetype available = size - consumed;
    if (available <= 0)
        return false;
    const auto *lf = static_cast<const char *>(std::memchr(start, '\n', std::size_t(available)));
    const qsizetype take = lf ? qsizetype(lf - start) + 1 : available;
    // The bound holds for the line's bytes; a CR before its LF is not one.
    const qsizetype length = line.size() + (lf ? take - 1 : take);
    if (lf) {
        // The CR may have come at the end of the previous piece, with the LF as the first byte of
        // this one; then it is found in the buffer instead of the input.
        const bool cr = take >= 2 ? start[take - 2] == '\r' : line.endsWith('\r');
        tooLong = length - (cr ? 1 : 0) > qsizetype(bound);
    } else {
        // Without an LF the last byte may still prove to be the CR, so one byte over the bound is
        // tolerated: with a bound of 10, 11 bytes may wait but 12 are refused.
        tooLong = length > qsizetype(bound) + 1;
    }
    if (tooLong)
        return false;
    anyByte = true;
    line.append(start, take);
    consumed += take;
    if (!lf)
        return false;
    // The LF goes first, then one CR if there is one, so a line ended by a bare LF is accepted as
    // well.
    line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    return true;
}

bool HttpResponseParser::parseStatusLine()
{
    // HTTP/1.x SP 3DIGIT [SP reason-phrase]
    if (line.size() < 12 || !line.startsWith("HTTP/1.") || (line.at(7) != '0' && line.at(7) != '1') ||
        line.at(8) != ' ')
        return false;
    for (int i = 9; i < 12; ++i) {
        if (line.at(i) < '0' || line.at(i) > '9')
            return false;
    }
    // "HTTP/1.1 200" is exactly 12 bytes and valid without a phrase; anything longer needs a space
    // at index 12, which refuses a four-digit code such as "2000".
    if (line.size() > 12 && line.at(12) != ' ')
        return false;
    const QByteArray phrase = line.mid(13);
    if (!isAcceptableValue(phrase))
        return false;
    minor = line.at(7) - '0';
    statusCode = (line.at(9) - '0') * 100 + (line.at(10) - '0') * 10 + (line.at(11) - '0');
    // Three digits can still spell a number below 100, such as "099".
    if (statusCode < 100)
        return false;
    reason = phrase;
    return true;
}

// Returns an empty string on success, otherwise the reason for the fault. The field must not be
// empty, since its first byte is read unchecked; next() handles the blank line before calling
// this.
QString HttpResponseParser::addField(const QByteArray &field)
{
    if (isBlank(field.at(0)))
        return QStringLiteral("folded header line");
    const qsizetype colon = field.indexOf(':');
    if (colon <= 0)
        return QStringLiteral("header line without a field name");
    const QByteArray name = field.left(colon);
    // A blank before the colon, as in "Name : x", is refused here because a blank is not a token
    // character. Names that pass can also be quoted in the fault text below.
    for (const char c : name) {
        if (!isTokenChar(c))
            return QStringLiteral("malformed header field name");
    }
    const QByteArray value = trimmedBlanks(field.mid(colon + 1));
    if (!isAcceptableValue(value))
        return QStringLiteral("control byte in header field %1").arg(QString::fromLatin1(name));
    // With the default bound of 100, the 101st field is the one refused.
    if (headerFields.size() >= fieldBound)
        return QStringLiteral("more than %1 header fields").arg(fieldBound);
    headerFields.append({name, value});
    return QString();
}

// Settles keep-alive and how the body ends, in that order, and sets the next state. Like
// addField(), it returns an empty string when nothing is wrong.
QString HttpResponseParser::finishHeaders()
{
    // Must come before the interim test, which would otherwise skip 101 like any other 1xx.
    if (statusCode == 101)
        return QStringLiteral("101 Switching Protocols");
    if (statusCode < 200) {
        // An interim reply: the answer follows.
        headerFields.clear();
        // headerBytes is not reset, so a run of interim replies cannot exceed the header bound;
        // only the field count starts afresh.
        state = StatusLine;
        return QString();
    }
    // HTTP/1.1 persists unless told "close"; HTTP/1.0 closes unless told "keep-alive".
    persistent = minor >= 1;
    for (const QByteArray &option : listOf(headerFields, "Connection")) {
        if (option.compare("close", Qt::CaseInsensitive) == 0)
            persistent = false;
        else if (option.compare("keep-alive", Qt::CaseInsensitive) == 0 && minor == 0)
            persistent = true;
    }
    const QList<QByteArray> codings = listOf(headerFields, "Transfer-Encoding");
    if (!codings.isEmpty()) {
        // "gzip, chunked" makes two codings and is refused, as is "chunked" given twice.
        if (codings.size() != 1 || codings.first().compare("chunked", Qt::CaseInsensitive) != 0)
            return QStringLiteral("Transfer-Encoding other than chunked");
        isChunked = true;
    } else if (hasField(headerFields, "Transfer-Encoding")) {
        return QStringLiteral("empty Transfer-Encoding");
    }
    const bool lengthGiven = hasField(headerFields, "Content-Length");
    const QList<QByteArray> lengths = listOf(headerFields, "Content-Length");
    if (lengthGiven) {
        if (lengths.isEmpty())
            return QStringLiteral("Content-Length not one number");
        for (const QByteArray &length : lengths) {
            // Eighteen digits always fit a qint64, so the conversion below cannot overflow.
            // Repeats must match byte for byte: "5, 5" is read as 5, but "5, 05" is refused.
            if (length.size() > 18 || length != lengths.first())
                return QStringLiteral("Content-Length not one number");
            for (const char c : length) {
                if (c < '0' || c > '9')
                    return QStringLiteral("Content-Length not one number");
            }
        }
        if (isChunked)
            return QStringLiteral("Content-Length beside a chunked Transfer-Encoding");
        declaredLength = lengths.first().toLongLong();
    }
    // These replies end at their header block whatever length or coding they declare, so this test
    // comes before the framing ones.
    if (head || statusCode == 204 || statusCode == 304) {
        state = Complete;
    } else if (isChunked) {
        state = ChunkSize;
    } else if (declaredLength >= 0) {
        left = declaredLength;
        // A length of 0 completes at once; in BodyLength the parser would wait for a byte that
        // never comes.
        state = left == 0 ? Complete : BodyLength;
    } else {
        state = BodyToClose;
        // The close itself marks the end of this body, so the connection cannot serve another
        // request.
        persistent = false;
    }
    return QString();
}

// Each call reports one step. After the last body bytes the caller has to call again, even with no
// bytes left, to receive Done.
HttpResponseParser::Step HttpResponseParser::next(const char *data, qsizetype size)
{
    Step step;
    qsizetype consumed = 0;
    bool tooLong = false;
    for (;;) {
        switch (state) {
        case StatusLine:
            if (!takeLine(data, size, consumed, maxStatusLineBytes, tooLong)) {
                if (tooLong)
                    return fail(QStringLiteral("status line over %1 bytes").arg(maxStatusLineBytes), consumed);
                step.consumed = consumed;
                return step;
            }
            if (line.isEmpty()) {
                // Blank lines before a status line count towards the bound
                // of the header block.
                headerBytes += 2;
                if (headerBytes > headerBound)
                    return fail(QStringLiteral("header block over %1 bytes").arg(headerBound), consumed);
                continue;
            }
            if (!parseStatusLine())
                return fail(QStringLiteral("malformed status line"), consumed);
            line.clear();
            state = HeaderLines;
            continue;
        case HeaderLines: {
            // Each line gets only what remains of the bound. The check after the count is still
            // needed, because the two bytes added for the line end can pass the bound by
            // themselves.
            if (!takeLine(data, size, consumed, headerBound - headerBytes, tooLong)) {
                if (tooLong)
                    return fail(QStringLiteral("header block over %1 bytes").arg(headerBound), consumed);
                step.consumed = consumed;
                return step;
            }
            headerBytes += int(line.size()) + 2;
            if (headerBytes > headerBound)
                return fail(QStringLiteral("header block over %1 bytes").arg(headerBound), consumed);
            if (line.isEmpty()) {
                const QString fault = finishHeaders();
                if (!fault.isEmpty())
                    return fail(fault, consumed);
                // finishHeaders() went back to StatusLine for an interim reply, so no Headers step
                // is reported and the loop reads on.
                if (state == StatusLine)
                    continue;
                step.kind = Step::Headers;
                step.consumed = consumed;
                return step;
            }
            const QString fault = addField(line);
            line.clear();
            if (!fault.isEmpty())
                return fail(fault, consumed);
            continue;
        }
        case BodyLength:
        case ChunkData:
        case BodyToClose: {
            const qsizetype available = size - consumed;
            if (available <= 0) {
                step.consumed = consumed;
                return step;
            }
            // Bytes past the declared length or the current chunk are left for the next state:
            // with left at 10 and 25 bytes available, 10 are taken.
            const qsizetype taken = state == BodyToClose ? available : qsizetype(qMin<qint64>(left, available));
            if (state != BodyToClose) {
                left -= taken;
                if (left == 0)
                    state = state == ChunkData ? ChunkDataEnd : Complete;
            }
            anyByte = true;
            step.kind = Step::Body;
            // The view points into the caller's input, so it has to be used before that buffer
            // changes or goes away.
            step.body = data + consumed;
            step.bodySize = taken;
            step.consumed = consumed + taken;
            return step;
        }
        case ChunkSize: {
            if (!takeLine(data, size, consumed, maxChunkLineBytes, tooLong)) {
                if (tooLong)
                    return fail(QStringLiteral("chunk-size line over %1 bytes").arg(maxChunkLineBytes), consumed);
                step.consumed = consumed;
                return step;
            }
            qint64 chunk = 0;
            qsizetype i = 0;
            for (; i < line.size(); ++i) {
                const char c = line.at(i);
                int digit = -1;
                if (c >= '0' && c <= '9')
                    digit = c - '0';
                else if (c >= 'a' && c <= 'f')
                    digit = c - 'a' + 10;
                else if (c >= 'A' && c <= 'F')
                    digit = c - 'A' + 10;
                if (digit < 0)
                    break;
                // Fifteen hex digits stay below 2^60 and fit a qint64; a sixteenth is refused,
                // leading zeros included.
                if (i >= 15)
                    return fail(QStringLiteral("chunk size too large"), consumed);
                // For "1A;x=1" this gives 1, then 1 * 16 + 10 = 26, and the loop stops at the
                // semicolon.
                chunk = chunk * 16 + digit;
            }
            qsizetype rest = i;
            while (rest < line.size() && isBlank(line.at(rest)))
                ++rest;
            // At least one digit is required, and only blanks or an extension opened by a
            // semicolon may follow. The extension is checked for control bytes and then ignored.
            if (i == 0 || (rest < line.size() && line.at(rest) != ';') || !isAcceptableValue(line.mid(rest)))
                return fail(QStringLiteral("malformed chunk-size line"), consumed);
            line.clear();
            if (chunk == 0) {
                state = Trailers;
            } else {
                left = chunk;
                state = ChunkData;
            }
            continue;
        }
        case ChunkDataEnd:
            // A bound of 0 lets through nothing but the line end, so a chunk longer than its
            // stated size fails here.
            if (!takeLine(data, size, consumed, 0, tooLong)) {
                if (tooLong)
                    return fail(QStringLiteral("chunk not followed by its line end"), consumed);
                step.consumed = consumed;
                return step;
            }
            line.clear();
            state = ChunkSize;
            continue;
        case Trailers:
            if (!takeLine(data, size, consumed, headerBound - headerBytes, tooLong)) {
                if (tooLong)
                    return fail(QStringLiteral("trailers over %1 bytes").arg(headerBound), consumed);
                step.consumed = consumed;
                return step;
            }
            headerBytes += int(line.size()) + 2;
            if (headerBytes > headerBound)
                return fail(QStringLiteral("trailers over %1 bytes").arg(headerBound), consumed);
            if (!line.isEmpty() && isBlank(line.at(0)))
                return fail(QStringLiteral("folded trailer line"), consumed);
            // The state has to be chosen before the buffer is cleared, since an empty line is what
            // ends the trailers. Trailer lines are counted and dropped, never added to the fields.
            state = line.isEmpty() ? Complete : Trailers;
            line.clear();
            continue;
        case Complete:
            step.kind = Step::Done;
            step.consumed = consumed;
            return step;
        case Failed:
            step.kind = Step::Fault;
            step.consumed = consumed;
            return step;
        }
    }
}

// Other than a body read to the close, only a reply already complete gives Done. A close before
// the first byte is a fault too, and started() tells that case apart.
HttpResponseParser::Step HttpResponseParser::closed()
{
    Step step;
    if (state == BodyToClose)
        state = Complete;
    if (state == Complete) {
        step.kind = Step::Done;
        return step;
    }
    if (state == Failed) {
        step.kind = Step::Fault;
        return step;
    }
    return fail(QStringLiteral("connection closed before the end of the reply"), 0);
}
