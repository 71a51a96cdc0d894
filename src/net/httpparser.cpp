/*
 * Parses an HTTP/1.x response incrementally from bytes the caller feeds in, and does no I/O of its
 * own. Each call of next() runs a state machine from the status line through the header lines to a
 * body framed by length, by chunks or by the close of the connection, and returns at the first
 * thing to report: headers, a piece of body, the end, a fault or a lack of data. A line cut off by
 * the end of the data is kept in the parser, so the caller goes on after the consumed bytes and
 * never feeds them again. When the peer closes, closed() decides whether the response was whole. A
 * fault is final: both calls go on reporting it.
 */
#include "net/httpparser.h"

#include <cstring>

namespace {

bool isTokenChar(char c)
{
    if (c >= '0' && c <= '9')
        return true;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
        return true;
    // strchr also finds the terminating NUL of its string, so without the second test a NUL byte
    // would pass as a token character.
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
        // Where char is signed, bytes from 0x80 up are negative and would fall under the 0x20
        // test; the cast keeps obs-text acceptable.
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\t') || u == 0x7f)
            return false;
    }
    return true;
}

// Strips spaces and tabs and nothing else. QByteArray::trimmed() would also remove a CR or another
// control byte at the ends, hiding it from isAcceptableValue(). A value of blanks alone becomes
// empty.
QByteArray trimmedBlanks(const QByteArray &value)
{
    qsizetype begin = 0;
    qsizetype end = value.size();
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
        for (const QByteArray &element : field.second.split(',')) {
            const QByteArray trimmed = trimmedBlanks(element);
            if (!trimmed.isEmpty())
                elements.append(trimmed);
        }
    }
    return elements;
}

// Tells a field that is present but empty from one that is absent; listOf() returns an empty list
// for both.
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

// Puts the parser in its final state and returns the fault to report. The partial line and the
// fields gathered so far are dropped, so nothing of a broken response can be read as headers; the
// text is kept in why. consumed tells the caller how far the data was taken before the fault.
HttpResponseParser::Step HttpResponseParser::fail(const QString &reason, qsizetype consumed)
{
    state = Failed;
    why = reason;
    line = QByteArray();
    headerFields.clear();
    trailerFields.clear();
    Step step;
    step.kind = Step::Fault;
    step.consumed = consumed;
    return step;
}

// Moves bytes up to the next LF into line and returns true once the line is whole, with its LF and
// one CR before it removed. False means either that the data ran out, with the partial line kept
// for the next call, or that tooLong is set, with nothing taken. The caller must clear line after
// using it, or the next line is appended to it.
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
    // The CR may have come with an earlier call, in which case it is the last byte of line rather
    // than in this data. Without an LF yet, one byte over the bound is let through, as it may
    // prove to be that CR: with a bound of 10, 11 pending bytes wait and 12 fail. If the eleventh
    // was no CR, the check fails once the LF arrives.
    if (lf) {
        const bool cr = take >= 2 ? start[take - 2] == '\r' : line.endsWith('\r');
        tooLong = length - (cr ? 1 : 0) > qsizetype(bound);
    } else {
        tooLong = length > qsizetype(bound) + 1;
    }
    if (tooLong)
        return false;
    anyByte = true;
    line.append(start, take);
    consumed += take;
    if (!lf)
        return false;
    line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    return true;
}

// Works by fixed positions: in "HTTP/1.1 200 OK" the minor version is at 7, the code at 9 to 11
// and the phrase starts at 13. The size test comes first, as the at() calls rely on it. A line
// that ends right after the code is accepted with an empty phrase.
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
    if (line.size() > 12 && line.at(12) != ' ')
        return false;
    const QByteArray phrase = line.mid(13);
    if (!isAcceptableValue(phrase))
        return false;
    minor = line.at(7) - '0';
    statusCode = (line.at(9) - '0') * 100 + (line.at(10) - '0') * 10 + (line.at(11) - '0');
    // Three digits can still give a number below 100, such as 099, which is no status code.
    if (statusCode < 100)
        return false;
    reason = phrase;
    return true;
}

// Adds one line to fields and returns an empty string, or returns the text of the fault. The line
// must not be empty, since its first byte is read at once; next() handles the blank line that ends
// a block before calling this.
QString HttpResponseParser::addField(const QByteArray &field, Fields &fields, bool trailer)
{
    const QString what = trailer ? QStringLiteral("trailer") : QStringLiteral("header");
    if (isBlank(field.at(0))) {
        // obs-fold: the line goes on the field before it, the fold read as
        // one space. None before it (a blank line start right after the
        // status line) is a fault.
        if (fields.isEmpty())
            return QStringLiteral("folded %1 line without a field before it").arg(what);
        const QByteArray more = trimmedBlanks(field);
        if (!isAcceptableValue(more))
            return QStringLiteral("control byte in %1 field %2").arg(what, QString::fromLatin1(fields.last().first));
        QByteArray &value = fields.last().second;
        // A value "a" followed by the folded line "  b" becomes "a b". A fold of blanks alone adds
        // nothing, and an empty value takes the text without a leading space.
        if (!more.isEmpty())
            value += value.isEmpty() ? more : ' ' + more;
        return QString();
    }
    const qsizetype colon = field.indexOf(':');
    // Covers both a missing colon (-1) and an empty name (0). A blank between the name and the
    // colon is refused below, as a blank is no token character.
    if (colon <= 0)
        return QStringLiteral("%1 line without a field name").arg(what);
    const QByteArray name = field.left(colon);
    for (const char c : name) {
        if (!isTokenChar(c))
            return QStringLiteral("malformed %1 field name").arg(what);
    }
    const QByteArray value = trimmedBlanks(field.mid(colon + 1));
    if (!isAcceptableValue(value))
        return QStringLiteral("control byte in %1 field %2").arg(what, QString::fromLatin1(name));
    // Folded lines return earlier and so don't count here; their bytes still count towards the
    // bound of the block.
    if (fields.size() >= fieldBound)
        return QStringLiteral("more than %1 %2 fields").arg(fieldBound).arg(what);
    fields.append({name, value});
    return QString();
}

// Runs at the blank line that ends the headers, and picks the state that frames the body from the
// status and the fields. Returns the text of a fault, or an empty string.
QString HttpResponseParser::finishHeaders()
{
    // Must come before the test for interim replies, which would otherwise take 101 for one and
    // wait for another status line.
    if (statusCode == 101)
        return QStringLiteral("101 Switching Protocols");
    if (statusCode < 200) {
        // An interim reply: the answer follows.
        headerFields.clear();
        // headerBytes is not reset here, so a run of interim replies shares one bound with the
        // final headers and can't go on without end.
        state = StatusLine;
        return QString();
    }
    // A "close" anywhere ends the connection after this response; HTTP/1.0
    // keeps it only when asked to.
    bool close = false;
    bool keepAliveAsked = false;
    for (const QByteArray &option : listOf(headerFields, "Connection")) {
        if (option.compare("close", Qt::CaseInsensitive) == 0)
            close = true;
        else if (option.compare("keep-alive", Qt::CaseInsensitive) == 0)
            keepAliveAsked = true;
    }
    // HTTP/1.1 without a Connection field persists, HTTP/1.0 without one does not; "keep-alive,
    // close" ends the connection for either.
    persistent = !close && (minor >= 1 || keepAliveAsked);
    const QList<QByteArray> codings = listOf(headerFields, "Transfer-Encoding");
    if (!codings.isEmpty()) {
        if (codings.size() != 1 || codings.first().compare("chunked", Qt::CaseInsensitive) != 0)
            return QStringLiteral("Transfer-Encoding other than chunked");
        isChunked = true;
        // An HTTP/1.0 recipient may not know the coding: the connection
        // ends after this response.
        if (minor == 0)
            persistent = false;
    } else if (hasField(headerFields, "Transfer-Encoding")) {
        return QStringLiteral("empty Transfer-Encoding");
    }
    // Content-Length: one number, or the same number repeated (in fields of
    // its own or as a list); an empty element is no number.
    QByteArray length;
    for (const auto &field : headerFields) {
        if (field.first.compare("Content-Length", Qt::CaseInsensitive) != 0)
            continue;
        for (const QByteArray &element : field.second.split(',')) {
            const QByteArray value = trimmedBlanks(element);
            // At most 18 digits always fit in a qint64, so toLongLong() below can't overflow.
            // Repeats are compared as text: "5, 5" gives 5, while "5, 6" and "5, 05" are faults.
            if (value.isEmpty() || value.size() > 18 || (!length.isEmpty() && value != length))
                return QStringLiteral("Content-Length not one number");
            for (const char c : value) {
                if (c < '0' || c > '9')
                    return QStringLiteral("Content-Length not one number");
            }
            length = value;
        }
    }
    if (!length.isEmpty()) {
        if (isChunked)
            return QStringLiteral("Content-Length beside a chunked Transfer-Encoding");
        declaredLength = length.toLongLong();
    }
    // These responses have no body whatever their fields say: a reply to HEAD may declare a length
    // of 500 with no byte following. The test stands after the checks above, so contradictory
    // framing fields are a fault here too.
    if (head || statusCode == 204 || statusCode == 304) {
        state = Complete;
    } else if (isChunked) {
        state = ChunkSize;
    } else if (declaredLength >= 0) {
        left = declaredLength;
        // A length of 0 must complete at once, since BodyLength would wait for a byte that belongs
        // to no body.
        state = left == 0 ? Complete : BodyLength;
    } else {
        state = BodyToClose;
        // The end of the connection is what marks the end of this body, so no other response can
        // follow on it.
        persistent = false;
    }
    return QString();
}

// Loops through the states until there is something to report, so one call may take many lines but
// returns at most one piece of body. Call it again after Headers or Body even with no data left:
// Done comes as a step of its own. Bytes after the end of the response are not consumed.
HttpResponseParser::Step HttpResponseParser::next(const char *data, qsizetype size)
{
    Step step;
    qsizetype consumed = 0;
    bool tooLong = false;
    for (;;) {
        switch (state) {
        case StatusLine:
            // line holds whatever part of the status line came with earlier calls.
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
            if (statusCode < 200) {
                // Every byte of an interim reply counts towards the header
                // block's bound, its status line too.
                headerBytes += int(line.size()) + 2;
                if (headerBytes > headerBound)
                    return fail(QStringLiteral("header block over %1 bytes").arg(headerBound), consumed);
            }
            line.clear();
            state = HeaderLines;
            continue;
        case HeaderLines: {
            if (!takeLine(data, size, consumed, headerBound - headerBytes, tooLong)) {
                if (tooLong)
                    return fail(QStringLiteral("header block over %1 bytes").arg(headerBound), consumed);
                step.consumed = consumed;
                return step;
            }
            // Each line counts as its length plus 2 for its line end, also when that was a lone
            // LF.
            headerBytes += int(line.size()) + 2;
            if (headerBytes > headerBound)
                return fail(QStringLiteral("header block over %1 bytes").arg(headerBound), consumed);
            if (line.isEmpty()) {
                const QString fault = finishHeaders();
                if (!fault.isEmpty())
                    return fail(fault, consumed);
                // After an interim reply the caller is told nothing, and the loop goes on to the
                // next status line.
                if (state == StatusLine)
                    continue;
                step.kind = Step::Headers;
                step.consumed = consumed;
                return step;
            }
            const QString fault = addField(line, headerFields, false);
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
            // With 26 bytes left and 10 available, 10 are taken and 16 stay for later calls. A
            // body that runs to the close takes all there is.
            const qsizetype taken = state == BodyToClose ? available : qsizetype(qMin<qint64>(left, available));
            if (state != BodyToClose) {
                left -= taken;
                if (left == 0)
                    state = state == ChunkData ? ChunkDataEnd : Complete;
            }
            anyByte = true;
            step.kind = Step::Body;
            // Points into the caller's data without a copy, so it is valid only as long as that
            // buffer is.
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
                // Fifteen hex digits make at most 60 bits, which a qint64 holds; leading zeros
                // count as digits too.
                if (i >= 15)
                    return fail(QStringLiteral("chunk size too large"), consumed);
                chunk = chunk * 16 + digit;
            }
            qsizetype rest = i;
            while (rest < line.size() && isBlank(line.at(rest)))
                ++rest;
            // "1A;x=1" gives 1 * 16 + 10 = 26, and the extension after the semicolon is checked
            // for control bytes, then ignored. At least one digit is needed, and blanks may stand
            // before the semicolon or the end of the line.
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
        case ChunkDataLf:
            // A chunk's data ends with CR LF exactly: a chunk one byte short
            // must not take its CR as data.
            if (consumed >= size) {
                step.consumed = consumed;
                return step;
            }
            if (data[consumed] != (state == ChunkDataEnd ? '\r' : '\n'))
                return fail(QStringLiteral("chunk not followed by its line end"), consumed);
            ++consumed;
            // CR and LF have a state each because they may arrive in separate calls.
            state = state == ChunkDataEnd ? ChunkDataLf : ChunkSize;
            continue;
        case Trailers:
            // Trailers draw on what the header block left of headerBound, so both together stay
            // within it.
            if (!takeLine(data, size, consumed, headerBound - headerBytes, tooLong)) {
                if (tooLong)
                    return fail(QStringLiteral("trailers over %1 bytes").arg(headerBound), consumed);
                step.consumed = consumed;
                return step;
            }
            headerBytes += int(line.size()) + 2;
            if (headerBytes > headerBound)
                return fail(QStringLiteral("trailers over %1 bytes").arg(headerBound), consumed);
            if (line.isEmpty()) {
                state = Complete;
                // Trailers are gathered apart from headerFields, so they can't change a header
                // already reported.
                trailerFields.clear();
                continue;
            }
            {
                // Trailers follow the rules of header lines; they are read
                // and left.
                const QString fault = addField(line, trailerFields, true);
                line.clear();
                if (!fault.isEmpty())
                    return fail(fault, consumed);
            }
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

// To be called when the peer has closed the connection and the data read before has gone through
// next(). The close is a proper end for a body without a length; in any other unfinished state,
// even before the first byte, it is a fault.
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
