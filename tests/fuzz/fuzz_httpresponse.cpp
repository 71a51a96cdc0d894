// The transport's response parser: whatever the bytes, and however they are
// split, it comes to the same answer, never reports more fields or header
// bytes than its bounds, and never hands out more body than it was given.

#include "fuzzcheck.h"

#include "net/httpparser.h"

#include <QList>

namespace {

// Feeds one input to the response parser twice, in one piece and in small pieces, and compares
// what comes out. run() drives a fresh parser through next() until it finishes, faults or runs out
// of input, gathering status, fields and body in an Outcome as the steps report them. The entry
// point then holds the two Outcomes against each other.
struct Outcome {
    bool fault = false;
    bool done = false;
    int status = 0;
    HttpResponseParser::Fields fields;
    QByteArray body;
};

// pieceSize must be at least 1, or the outer loop would never advance. Ten bytes in pieces of 4
// are fed as 4, 4 and 2.
Outcome run(const QByteArray &input, qsizetype pieceSize, bool head)
{
    HttpResponseParser parser(head);
    Outcome outcome;
    for (qsizetype at = 0; at < input.size() && !outcome.fault && !outcome.done; at += pieceSize) {
        const qsizetype size = qMin(pieceSize, input.size() - at);
        qsizetype offset = 0;
        // One piece can yield several steps, so it is drained until NeedMore. By then all of it
        // must be consumed, because the outer loop moves on to the next piece and leftover bytes
        // would be lost.
        for (;;) {
            const HttpResponseParser::Step step = parser.next(input.constData() + at + offset, size - offset);
            FUZZ_CHECK(step.consumed >= 0 && step.consumed <= size - offset);
            offset += step.consumed;
            if (step.kind == HttpResponseParser::Step::NeedMore) {
                FUZZ_CHECK(offset == size);
                break;
            }
            if (step.kind == HttpResponseParser::Step::Headers) {
                // Status 0 means no headers yet, so a second Headers step fails here.
                FUZZ_CHECK(outcome.status == 0);
                outcome.status = parser.status();
                outcome.fields = parser.fields();
                FUZZ_CHECK(outcome.status >= 200 && outcome.status <= 999);
                continue;
            }
            if (step.kind == HttpResponseParser::Step::Body) {
                FUZZ_CHECK(step.bodySize > 0);
                FUZZ_CHECK(step.body >= input.constData() &&
                           step.body + step.bodySize <= input.constData() + input.size());
                outcome.body.append(step.body, step.bodySize);
                continue;
            }
            if (step.kind == HttpResponseParser::Step::Done) {
                outcome.done = true;
                break;
            }
            FUZZ_CHECK(!parser.fault().isEmpty());
            outcome.fault = true;
            break;
        }
    }
    // Input that ends early counts as a closed connection; closed() must settle on Done or Fault,
    // since NeedMore would leave both flags false.
    if (!outcome.fault && !outcome.done) {
        const HttpResponseParser::Step step = parser.closed();
        outcome.done = step.kind == HttpResponseParser::Step::Done;
        outcome.fault = step.kind == HttpResponseParser::Step::Fault;
    }
    FUZZ_CHECK(outcome.fault != outcome.done);
    FUZZ_CHECK(outcome.fields.size() <= 100);
    qsizetype headerBytes = 0;
    for (const auto &field : outcome.fields)
        headerBytes += field.first.size() + field.second.size();
    FUZZ_CHECK(headerBytes <= 256 * 1024);
    FUZZ_CHECK(outcome.body.size() <= input.size());
    return outcome;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    // The first byte says how the rest is split, and whether it answers a HEAD.
    const qsizetype piece = (data[0] & 0x7f) + 1;
    // A first byte of 0x83 gives pieces of 4 bytes and a HEAD answer.
    const bool head = (data[0] & 0x80) != 0;
    const QByteArray input = fuzz::bytes(data + 1, size - 1);
    const Outcome whole = run(input, qMax<qsizetype>(1, input.size()), head);
    const Outcome split = run(input, piece, head);
    FUZZ_CHECK(whole.fault == split.fault);
    // After a fault only the verdict must match, not what was gathered before it.
    if (!whole.fault) {
        FUZZ_CHECK(whole.status == split.status);
        FUZZ_CHECK(whole.fields == split.fields);
        FUZZ_CHECK(whole.body == split.body);
    }
    return 0;
}
