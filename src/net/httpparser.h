#ifndef VDI_HTTPPARSER_H
#define VDI_HTTPPARSER_H

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// Reads one HTTP/1.1 response from the bytes of a connection, as they come,
// in pieces of any size, and never holds more than its bounds: a status line
// of at most maxStatusLineBytes, at most maxHeaderFields header fields of at
// most maxHeaderBytes in all (the interim replies before the answer and the
// trailers of a chunked body count towards the same bound), and a chunk-size
// line of at most maxChunkLineBytes. Body bytes are handed out as views of
// the input, never copied. Whatever breaks HTTP's rules is a fault, and the
// parser stops at it: a field (or trailer) without a name or with a control
// byte, a Content-Length that is not one number (the same one repeated is
// one) or stands beside chunked, a Transfer-Encoding other than chunked, a
// chunk's data not followed by CR LF, 101 Switching Protocols, and a line
// past its bound. An obs-folded line is unfolded into the field before it.
// Interim replies (1xx but 101) are skipped, every byte of them counted.
class HttpResponseParser
{
public:
    static constexpr int maxStatusLineBytes = 8 * 1024;
    static constexpr int maxChunkLineBytes = 4 * 1024;
    static constexpr int defaultMaxHeaderBytes = 256 * 1024;
    static constexpr int defaultMaxHeaderFields = 100;

    using Fields = QList<QPair<QByteArray, QByteArray>>;

    struct Step {
        enum Kind {
            NeedMore, // every byte given is taken; give more
            Headers,  // the answer's header block is complete (status() and fields() hold it)
            Body,     // body bytes: body..body+bodySize, inside the input
            Done,     // the response is complete; bytes after it are not taken
            Fault,    // the response breaks HTTP's rules (fault() says how)
        };
        Kind kind = NeedMore;
        qsizetype consumed = 0;
        const char *body = nullptr;
        qsizetype bodySize = 0;
    };

    // headRequest: the request was a HEAD, so the answer has no body.
    explicit HttpResponseParser(bool headRequest = false, int maxHeaderBytes = defaultMaxHeaderBytes,
                                int maxHeaderFields = defaultMaxHeaderFields);

    // Takes bytes from data up to the next step and says what it is. Call
    // again with the bytes not consumed until it needs more.
    Step next(const char *data, qsizetype size);

    // The connection has closed: Done for a body read to the close, else
    // Fault (a response cut short).
    Step closed();

    bool started() const { return anyByte; }
    bool headersDone() const { return state > HeaderLines; }
    bool finished() const { return state == Complete; }
    bool failed() const { return state == Failed; }

    int status() const { return statusCode; }
    QByteArray reasonPhrase() const { return reason; }
    // 1.0 or 1.1.
    int minorVersion() const { return minor; }
    const Fields &fields() const { return headerFields; }
    // The connection can carry the next request once this response is done.
    bool keepAlive() const { return persistent; }
    // -1 when the body has no declared length.
    qint64 contentLength() const { return declaredLength; }
    bool chunked() const { return isChunked; }
    // Why the response was refused; never holds a field's value.
    QString fault() const { return why; }

private:
    enum State {
        StatusLine,
        HeaderLines,
        BodyLength,
        BodyToClose,
        ChunkSize,
        ChunkData,
        ChunkDataEnd, // the CR after a chunk's data
        ChunkDataLf,  // the LF after it
        Trailers,
        Complete,
        Failed,
    };

    Step fail(const QString &reason, qsizetype consumed);
    // Gathers a line into the line buffer; true once it is whole (without
    // its CR LF). consumed grows by the bytes taken.
    bool takeLine(const char *data, qsizetype size, qsizetype &consumed, int bound, bool &tooLong);
    bool parseStatusLine();
    // Adds a header (or trailer) line to fields, an obs-folded one to the
    // field before it; the fault, empty when the line is sound.
    QString addField(const QByteArray &line, Fields &fields, bool trailer);
    QString finishHeaders();

    bool head;
    int headerBound;
    int fieldBound;
    State state = StatusLine;
    bool anyByte = false;
    QByteArray line;
    int headerBytes = 0;
    int statusCode = 0;
    int minor = 1;
    QByteArray reason;
    Fields headerFields;
    Fields trailerFields; // checked and left; held only while they come
    bool persistent = true;
    qint64 declaredLength = -1;
    bool isChunked = false;
    qint64 left = 0;
    QString why;
};

#endif // VDI_HTTPPARSER_H
