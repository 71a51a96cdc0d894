// The transport's response parser: each case is fed whole and then split at
// every byte, and must come out the same way both times.

#include "net/httpparser.h"

#include <QTest>

namespace {

// What one run of the parser reports, gathered over its steps so that runs with different cuts can
// be held to the same expectations. When fault is set, why says what went wrong.
struct Outcome {
    bool fault = false;
    QString why;
    int status = 0;
    HttpResponseParser::Fields fields;
    QByteArray body;
    bool done = false;
    bool keepAlive = false;
    qsizetype left = 0; // bytes after the response, not taken
};

// Feeds the pieces in turn (then the close, when closeAtEnd).
Outcome feed(const QList<QByteArray> &pieces, bool head, bool closeAtEnd)
{
    HttpResponseParser parser(head);
    Outcome outcome;
    int headersSeen = 0;
    for (const QByteArray &piece : pieces) {
        qsizetype offset = 0;
        // One piece can hold several steps, so next() is called with what is left of it until it
        // wants more, is done or fails. On NeedMore the rest of the piece is not offered again:
        // the parser must have taken or kept whatever it still needs.
        for (;;) {
            const HttpResponseParser::Step step = parser.next(piece.constData() + offset, piece.size() - offset);
            offset += step.consumed;
            if (step.kind == HttpResponseParser::Step::NeedMore)
                break;
            if (step.kind == HttpResponseParser::Step::Headers) {
                ++headersSeen;
                // Read here and not after the loop, so both must be ready by the time the headers
                // are reported.
                outcome.status = parser.status();
                outcome.fields = parser.fields();
                continue;
            }
            if (step.kind == HttpResponseParser::Step::Body) {
                // Copied at once, so the outcome does not depend on the step's pointer after the
                // next call.
                outcome.body.append(step.body, step.bodySize);
                continue;
            }
            if (step.kind == HttpResponseParser::Step::Done) {
                outcome.done = true;
                // Added up and not assigned, because pieces after the first Done still go through
                // next() and their bytes count here if it answers Done again.
                outcome.left += piece.size() - offset;
                break;
            }
            // The kinds handled above leave just the fault. It ends the run, so neither later
            // pieces nor the close reach the parser, and keepAlive stays false.
            outcome.fault = true;
            outcome.why = parser.fault();
            return outcome;
        }
        if (outcome.done)
            continue;
    }
    // The close is reported just to a response that is still open: it completes a body read to the
    // close and is a fault for one cut short. Without closeAtEnd an unfinished response leaves
    // done false, which responses() rejects.
    if (!outcome.done && closeAtEnd) {
        const HttpResponseParser::Step step = parser.closed();
        outcome.done = step.kind == HttpResponseParser::Step::Done;
        outcome.fault = step.kind == HttpResponseParser::Step::Fault;
        outcome.why = parser.fault();
    }
    // A second Headers step is turned into a fault, so it fails the rows that expect success.
    if (headersSeen > 1) {
        outcome.fault = true;
        outcome.why = QStringLiteral("headers reported twice");
    }
    outcome.keepAlive = parser.keepAlive();
    return outcome;
}

// Gives the line times over, or an empty array when times is zero or less.
QByteArray repeated(const QByteArray &line, int times)
{
    QByteArray all;
    for (int i = 0; i < times; ++i)
        all += line;
    return all;
}

} // namespace

class TestHttpParser : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void responses_data();
    void responses();
    void endlessLinesStayBounded_data();
    void endlessLinesStayBounded();
};

void TestHttpParser::responses_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("head");
    QTest::addColumn<bool>("closeAtEnd");
    // The body, or a fragment of the fault; "" for a fault when the body is
    // taken as read.
    QTest::addColumn<bool>("fault");
    QTest::addColumn<QByteArray>("expected");
    // Status and keepAlive are not compared in a row that expects a fault; 0 and false just fill
    // the columns there.
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("keepAlive");

    // Held as a QByteArray so that adding a literal to it joins bytes.
    const QByteArray ok = "HTTP/1.1 200 OK\r\n";
    QTest::newRow("length") << ok + "Content-Length: 5\r\n\r\nhello" << false << false << false << QByteArray("hello")
                            << 200 << true;
    // A lone LF ends a line of the head, though it is refused after chunk data further down.
    QTest::newRow("bare line ends") << QByteArray("HTTP/1.1 200 OK\nContent-Length: 2\n\nhi") << false << false << false
                                    << QByteArray("hi") << 200 << true;
    QTest::newRow("no reason phrase") << QByteArray("HTTP/1.1 204\r\n\r\n") << false << false << false << QByteArray()
                                      << 204 << true;
    // Repeated lengths are accepted as long as all their elements agree, here one field "2" and
    // one field "2, 2".
    QTest::newRow("equal lengths") << ok + "Content-Length: 2\r\nContent-Length: 2, 2\r\n\r\nhi" << false << false
                                   << false << QByteArray("hi") << 200 << true;
    QTest::newRow("one length twice") << ok + "Content-Length: 5\r\nContent-Length: 5\r\n\r\nhello" << false << false
                                      << false << QByteArray("hello") << 200 << true;
    QTest::newRow("one length as a list")
        << ok + "Content-Length: 5, 5\r\n\r\nhello" << false << false << false << QByteArray("hello") << 200 << true;
    // An empty element makes the whole field invalid even when the element next to it is a good
    // number.
    QTest::newRow("empty length element")
        << ok + "Content-Length: ,2\r\n\r\nhi" << false << false << true << QByteArray("Content-Length") << 0 << false;
    QTest::newRow("empty length field beside one") << ok + "Content-Length: 2\r\nContent-Length:\r\n\r\nhi" << false
                                                   << false << true << QByteArray("Content-Length") << 0 << false;
    QTest::newRow("differing lengths in a list") << ok + "Content-Length: 2, 3\r\n\r\nhi" << false << false << true
                                                 << QByteArray("Content-Length") << 0 << false;
    QTest::newRow("differing lengths") << ok + "Content-Length: 2\r\nContent-Length: 3\r\n\r\nhi" << false << false
                                       << true << QByteArray("Content-Length") << 0 << false;
    // The number has to be refused whole, not read as 2 up to the first odd character.
    QTest::newRow("non-numeric length") << ok + "Content-Length: 2x\r\n\r\nhi" << false << false << true
                                        << QByteArray("Content-Length") << 0 << false;
    QTest::newRow("negative length") << ok + "Content-Length: -1\r\n\r\n"
                                     << false << false << true << QByteArray("Content-Length") << 0 << false;
    // The two framings disagree on the body: by length it would be "2" and a CR, by chunks "hi".
    // The parser refuses instead of choosing one.
    QTest::newRow("length beside chunked")
        << ok + "Content-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nhi\r\n0\r\n\r\n"
        << false << false << true << QByteArray("chunked") << 0 << false;
    // The extension after the semicolon is skipped, and the chunks of 5 and 3 bytes join to
    // "hello, w".
    QTest::newRow("chunked") << ok + "Transfer-Encoding: chunked\r\n\r\n5;ext=1\r\nhello\r\n3\r\n, w\r\n0\r\n\r\n"
                             << false << false << false << QByteArray("hello, w") << 200 << true;
    // The coding name matches in any case, the size A is hex for ten bytes, and the trailer does
    // not show up in the body.
    QTest::newRow("chunked with trailers")
        << ok + "Transfer-Encoding: Chunked\r\n\r\nA\r\n0123456789\r\n0\r\nX-Sum: 1\r\n\r\n"
        << false << false << false << QByteArray("0123456789") << 200 << true;
    // After the two bytes of the chunk the parser wants CR LF and finds an X.
    QTest::newRow("chunk without its line end") << ok + "Transfer-Encoding: chunked\r\n\r\n2\r\nhiX\r\n0\r\n\r\n"
                                                << false << false << true << QByteArray("line end") << 0 << false;
    // One byte short: its CR is no data.
    QTest::newRow("chunk one byte short") << ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhell\r\n0\r\n\r\n"
                                          << false << false << true << QByteArray("line end") << 0 << false;
    QTest::newRow("chunk data ended by a bare LF") << ok + "Transfer-Encoding: chunked\r\n\r\n2\r\nhi\n0\r\n\r\n"
                                                   << false << false << true << QByteArray("line end") << 0 << false;
    // The NUL is added as an array of its own because a plain literal would be taken to end there.
    QTest::newRow("NUL in a trailer") << ok + "Transfer-Encoding: chunked\r\n\r\n0\r\nX-T: a" + QByteArray(1, '\0') +
                                             "b\r\n\r\n"
                                      << false << false << true << QByteArray("control byte in trailer") << 0 << false;
    QTest::newRow("trailer without a name") << ok + "Transfer-Encoding: chunked\r\n\r\n0\r\n: v\r\n\r\n"
                                            << false << false << true << QByteArray("trailer line") << 0 << false;
    QTest::newRow("malformed trailer name") << ok + "Transfer-Encoding: chunked\r\n\r\n0\r\nX T: v\r\n\r\n"
                                            << false << false << true << QByteArray("trailer field name") << 0 << false;
    // Trailers unfold as header fields do, so the continued line is no fault.
    QTest::newRow("folded trailer") << ok + "Transfer-Encoding: chunked\r\n\r\n1\r\nx\r\n0\r\nX-T: a\r\n b\r\n\r\n"
                                    << false << false << false << QByteArray("x") << 200 << true;
    // The bad size is reported at the end of its line; the input holds nothing after it and is
    // never closed.
    QTest::newRow("chunk size not hex") << ok + "Transfer-Encoding: chunked\r\n\r\nzz\r\n"
                                        << false << false << true << QByteArray("chunk-size") << 0 << false;
    // Seventeen hex digits do not fit in 64 bits. Cut down to 64, this size would read as 0 and
    // pass for the last chunk.
    QTest::newRow("chunk size too large") << ok + "Transfer-Encoding: chunked\r\n\r\n10000000000000000\r\n"
                                          << false << false << true << QByteArray("chunk size") << 0 << false;
    // Refused although chunked comes last, so a compressed body is never handed on as if it were
    // plain.
    QTest::newRow("gzip transfer coding") << ok + "Transfer-Encoding: gzip, chunked\r\n\r\n"
                                          << false << false << true << QByteArray("Transfer-Encoding") << 0 << false;
    // With neither a length nor chunks the close is what ends the body, so the connection cannot
    // be kept.
    QTest::newRow("read to close") << ok + "\r\nall of it" << false << true << false << QByteArray("all of it") << 200
                                   << false;
    // Four of ten bytes have come when the connection closes; a short body must not pass for a
    // whole one.
    QTest::newRow("cut short") << ok + "Content-Length: 10\r\n\r\nhalf" << false << true << true << QByteArray("closed")
                               << 0 << false;
    QTest::newRow("cut in the headers") << ok + "Content-Le" << false << true << true << QByteArray("closed") << 0
                                        << false;
    // The length describes the body a GET would have had. Waiting for those five bytes would hang,
    // so the response is done at the blank line.
    QTest::newRow("HEAD has no body") << ok + "Content-Length: 5\r\n\r\n"
                                      << true << false << false << QByteArray() << 200 << true;
    // The same outcome as for HEAD, but decided by the status, as head is false here.
    QTest::newRow("304 has no body") << QByteArray("HTTP/1.1 304 Not Modified\r\nContent-Length: 5\r\n\r\n") << false
                                     << false << false << QByteArray() << 304 << true;
    // Replies of the 1xx kind are passed over without a Headers step, so the status seen is the
    // final 200 and the headers are reported once.
    QTest::newRow("interim replies skipped")
        << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n") + ok +
               "Content-Length: 2\r\n\r\nhi"
        << false << false << false << QByteArray("hi") << 200 << true;
    // No final HTTP response follows a 101, so it cannot be skipped like the other 1xx replies.
    QTest::newRow("101 refused") << QByteArray("HTTP/1.1 101 Switching Protocols\r\nUpgrade: h2c\r\n\r\n") << false
                                 << false << true << QByteArray("101") << 0 << false;
    QTest::newRow("connection close") << ok + "Connection: close\r\nContent-Length: 1\r\n\r\nx" << false << false
                                      << false << QByteArray("x") << 200 << false;
    // Without a Connection field HTTP/1.1 keeps the connection and HTTP/1.0 closes it.
    QTest::newRow("HTTP/1.0") << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: 1\r\n\r\nx") << false << false << false
                              << QByteArray("x") << 200 << false;
    QTest::newRow("HTTP/1.0 keep-alive")
        << QByteArray("HTTP/1.0 200 OK\r\nConnection: Keep-Alive\r\nContent-Length: 1\r\n\r\nx") << false << false
        << false << QByteArray("x") << 200 << true;
    // Close wins over keep-alive in the same list; the two rows after the next line show it for
    // HTTP/1.0, in the other order and across two fields.
    QTest::newRow("close beside keep-alive") << ok + "Connection: close, keep-alive\r\nContent-Length: 1\r\n\r\nx"
                                             << false << false << false << QByteArray("x") << 200 << false;
    QTest::newRow("HTTP/1.0 close beside keep-alive")
        << QByteArray("HTTP/1.0 200 OK\r\nConnection: keep-alive, close\r\nContent-Length: 1\r\n\r\nx") << false
        << false << false << QByteArray("x") << 200 << false;
    QTest::newRow("HTTP/1.0 close in a second field")
        << QByteArray("HTTP/1.0 200 OK\r\nConnection: keep-alive\r\nConnection: close\r\nContent-Length: 1\r\n\r\nx")
        << false << false << false << QByteArray("x") << 200 << false;
    // The chunks are decoded, but keep-alive is not honoured for an HTTP/1.0 reply framed this
    // way.
    QTest::newRow("HTTP/1.0 chunked closes after")
        << QByteArray(
               "HTTP/1.0 200 OK\r\nConnection: keep-alive\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nx\r\n0\r\n\r\n")
        << false << false << false << QByteArray("x") << 200 << false;
    QTest::newRow("no header fields") << QByteArray("HTTP/1.0 200 OK\r\n\r\nbody") << false << true << false
                                      << QByteArray("body") << 200 << false;
    QTest::newRow("HTTP/2 status line") << QByteArray("HTTP/2 200\r\n\r\n") << false << false << true
                                        << QByteArray("status line") << 0 << false;
    // The fault must come with the first line, as no blank line follows and the close is not
    // reported.
    QTest::newRow("not HTTP") << QByteArray("SSH-2.0-x\r\n") << false << false << true << QByteArray("status line") << 0
                              << false;
    // obs-fold is unfolded into the field before it, within the block and
    // at its end.
    QTest::newRow("folded line in the middle") << ok + "X-A: 1\r\n\t 2\r\nContent-Length: 5\r\n\r\nhello" << false
                                               << false << false << QByteArray("hello") << 200 << true;
    QTest::newRow("folded line at the end") << ok + "Content-Length: 5\r\nX-A: 1\r\n 2\r\n\r\nhello" << false << false
                                            << false << QByteArray("hello") << 200 << true;
    // The field's own line holds no value, so unfolding has to happen before the length is
    // checked; checked too early it would be refused as empty.
    QTest::newRow("folded length") << ok + "Content-Length:\r\n 5\r\n\r\nhello" << false << false << false
                                   << QByteArray("hello") << 200 << true;
    // There is no field yet that the folded line could belong to.
    QTest::newRow("fold before any field") << ok + " X-A: 1\r\n\r\n"
                                           << false << false << true << QByteArray("folded") << 0 << false;
    // Folded text is checked for control bytes like a value on the field's own line, while the tab
    // that starts a fold is allowed.
    QTest::newRow("control byte in a fold") << ok + "X-A: 1\r\n 2\x01\r\n\r\n"
                                            << false << false << true << QByteArray("control byte") << 0 << false;
    QTest::newRow("blank before colon") << ok + "X-A : 1\r\n\r\n"
                                        << false << false << true << QByteArray("field name") << 0 << false;
    QTest::newRow("no colon") << ok + "nonsense\r\n\r\n"
                              << false << false << true << QByteArray("field name") << 0 << false;
    // The size is passed because the constructor would otherwise stop at the NUL.
    QTest::newRow("NUL in a value") << ok + QByteArray("X-A: a\0b\r\n\r\n", 13) << false << false << true
                                    << QByteArray("control byte") << 0 << false;
    // 99 fillers and the length make exactly 100 fields, the most that is accepted; the next row
    // has one more.
    QTest::newRow("100 fields") << ok + repeated("X-F: v\r\n", 99) + "Content-Length: 0\r\n\r\n"
                                << false << false << false << QByteArray() << 200 << true;
    QTest::newRow("101 fields") << ok + repeated("X-F: v\r\n", 100) + "Content-Length: 0\r\n\r\n"
                                << false << false << true << QByteArray("100 header fields") << 0 << false;
    // Ten lines of 20 KiB each stay below the limit of the block, so a long line alone is no
    // fault.
    QTest::newRow("200 KiB of headers") << ok + repeated("X-Big: " + QByteArray(20 * 1024, 'b') + "\r\n", 10) +
                                               "Content-Length: 2\r\n\r\nhi"
                                        << false << false << false << QByteArray("hi") << 200 << true;
    // The 11 bytes are "X-Big: " (7) and the two line ends (4), which makes the block exactly 256
    // KiB. It passes, so the limit is inclusive and the status line of the final reply is not
    // counted. The next row is one byte longer and fails.
    QTest::newRow("256 KiB of headers") << ok + "X-Big: " + QByteArray(256 * 1024 - 11, 'b') + "\r\n\r\n"
                                        << false << true << false << QByteArray() << 200 << false;
    QTest::newRow("over 256 KiB of headers") << ok + "X-Big: " + QByteArray(256 * 1024 - 10, 'b') + "\r\n\r\n"
                                             << false << true << true << QByteArray("header block") << 0 << false;
    // An interim reply's status line counts towards the block.
    QTest::newRow("interim replies past the block")
        << repeated("HTTP/1.1 100 " + QByteArray(8000, 'r') + "\r\n\r\n", 40) + ok + "Content-Length: 0\r\n\r\n"
        << false << false << true << QByteArray("header block") << 0 << false;
    // The filler alone is 8 KiB, so the 13 bytes before it carry the line over the limit.
    QTest::newRow("status line over 8 KiB") << "HTTP/1.1 200 " + QByteArray(8 * 1024, 'r') + "\r\n\r\n"
                                            << false << false << true << QByteArray("status line over") << 0 << false;
    QTest::newRow("chunk line over 4 KiB")
        << ok + "Transfer-Encoding: chunked\r\n\r\n1;" + QByteArray(4 * 1024, 'e') + "\r\nx\r\n0\r\n\r\n"
        << false << false << true << QByteArray("chunk-size line over") << 0 << false;
    // The length ends the body after the x. What follows is neither body nor a fault, and the
    // connection still counts as kept.
    QTest::newRow("bytes after the response")
        << ok + "Content-Length: 1\r\n\r\nxHTTP/1.1" << false << false << false << QByteArray("x") << 200 << true;
}

void TestHttpParser::responses()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, head);
    QFETCH(bool, closeAtEnd);
    QFETCH(bool, fault);
    QFETCH(QByteArray, expected);
    QFETCH(int, status);
    QFETCH(bool, keepAlive);

    // Split at every byte; a long input at every byte of its start and end
    // and at a stride in between, so the run stays short.
    QList<QList<QByteArray>> feedings = {{input}};
    // Running from 1 to one less than the size leaves both pieces non-empty; the whole input is
    // already in the list.
    for (qsizetype split = 1; split < input.size(); ++split) {
        const bool edge = split < 256 || input.size() - split < 256;
        // Up to 4096 bytes each split is tried. An input of 256 KiB gets about a thousand: 255 at
        // either end and the multiples of 509 between them.
        if (input.size() <= 4096 || edge || split % 509 == 0)
            feedings.append({input.left(split), input.mid(split)});
    }
    // One byte at a time, too.
    QList<QByteArray> bytes;
    for (const char c : input)
        bytes.append(QByteArray(1, c));
    feedings.append(bytes);

    for (const QList<QByteArray> &pieces : feedings) {
        const Outcome outcome = feed(pieces, head, closeAtEnd);
        // Names the cut in a failure message; the size of the whole input means it was fed in one
        // piece.
        const QByteArray where = "first piece " + QByteArray::number(pieces.first().size());
        QVERIFY2(outcome.fault == fault, qPrintable(where + ": " + outcome.why.toUtf8()));
        if (fault) {
            QVERIFY2(outcome.why.contains(QString::fromLatin1(expected)), qPrintable(where + ": " + outcome.why));
            // The long header rows are filled with the letter b, so this catches a fault message
            // that quotes the received line.
            QVERIFY2(!outcome.why.contains(QLatin1String("bbbb")), qPrintable(where));
            // After a fault the status, body and keepAlive have no expected value.
            continue;
        }
        // Checked before the values, so an unfinished response fails as such and not as a wrong
        // body.
        QVERIFY2(outcome.done, where.constData());
        QCOMPARE(outcome.status, status);
        QCOMPARE(outcome.body, expected);
        QCOMPARE(outcome.keepAlive, keepAlive);
    }
}

// Each row has a start that is fed once, a filler that then repeats without end, and the limit
// that must stop it.
void TestHttpParser::endlessLinesStayBounded_data()
{
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<QByteArray>("filler");
    QTest::addColumn<qsizetype>("bound");

    const QByteArray ok = "HTTP/1.1 200 OK\r\n";
    QTest::newRow("status line") << QByteArray("HTTP/1.1 200 ") << QByteArray("r") << qsizetype(8 * 1024);
    QTest::newRow("header line") << ok + "X-Filler: " << QByteArray("h") << qsizetype(256 * 1024);
    QTest::newRow("header lines") << ok << QByteArray("X-Filler: hhhhhhhh\r\n") << qsizetype(256 * 1024);
    // Each fold extends the same field, so a count of fields would not stop it; the size of the
    // block has to.
    QTest::newRow("folded lines") << ok + "X-Filler: h\r\n" << QByteArray(" hhhhhhhh\r\n") << qsizetype(256 * 1024);
    // Blank lines ahead of a status line count towards the block too.
    QTest::newRow("blank lines") << QByteArray() << QByteArray("\r\n") << qsizetype(256 * 1024);
    // Each interim reply is complete and well within the limits by itself, so the count must carry
    // over from one to the next.
    QTest::newRow("interim replies") << QByteArray() << "HTTP/1.1 100 " + QByteArray(900, 'r') + "\r\n\r\n"
                                     << qsizetype(256 * 1024);
    QTest::newRow("chunk extension") << ok + "Transfer-Encoding: chunked\r\n\r\n1;h=" << QByteArray("h")
                                     << qsizetype(4 * 1024);
    // The blank line that would end the trailers never comes; they have the same bound as the
    // header block.
    QTest::newRow("trailers") << ok + "Transfer-Encoding: chunked\r\n\r\n0\r\n"
                              << QByteArray("X-T: t\r\n") << qsizetype(256 * 1024);
}

void TestHttpParser::endlessLinesStayBounded()
{
    // However the bytes come, the parser refuses the line once it passes its
    // bound, having taken at most the bound and the piece that passed it.
    QFETCH(QByteArray, start);
    QFETCH(QByteArray, filler);
    QFETCH(qsizetype, bound);
    HttpResponseParser parser;
    // Enough fillers to pass 1000 bytes: 1001 for a filler of one byte, 1834 for the interim reply
    // of 917. Apart from the start, a piece therefore stays below 2 KiB.
    const QByteArray piece = start + repeated(filler, int(1000 / filler.size()) + 1);
    qsizetype fed = 0;
    bool refused = false;
    // A thousand rounds come to over a million bytes, about four times the largest bound, so a
    // parser that never refuses ends the loop and fails the check after it.
    for (int i = 0; i < 1000 && !refused; ++i) {
        // Just the first piece carries the start. The conditional gives a temporary, and the const
        // reference keeps it alive for the round.
        const QByteArray &bytes = i == 0 ? piece : repeated(filler, int(1000 / filler.size()) + 1);
        qsizetype offset = 0;
        for (;;) {
            const HttpResponseParser::Step step = parser.next(bytes.constData() + offset, bytes.size() - offset);
            offset += step.consumed;
            if (step.kind == HttpResponseParser::Step::Fault) {
                refused = true;
                break;
            }
            if (step.kind == HttpResponseParser::Step::NeedMore)
                break;
            // Headers and Body steps may turn up in the chunked rows, but input without an end
            // must never count as a finished response.
            QVERIFY(step.kind != HttpResponseParser::Step::Done);
        }
        // Counts the refused piece in full, even if the fault came early in it.
        fed += bytes.size();
    }
    QVERIFY(refused);
    // The extra 2 KiB leave room for the piece in which the bound was passed.
    QVERIFY2(fed <= start.size() + bound + 2 * 1024, QByteArray::number(fed));
    // The fault has to stay on record in the parser after the step that reported it.
    QVERIFY(parser.failed());
}

QTEST_GUILESS_MAIN(TestHttpParser)
#include "tst_httpparser.moc"
