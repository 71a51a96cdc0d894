// The inflater alone, without a socket: every stream is fed whole, a byte at
// a time and in pieces of 700 bytes, taken in bounded pieces, and must come
// out the same each time.

#include "net/inflater.h"

#include <QTest>

#include <zlib.h>

namespace {

// windowBits as zlib takes them: 15 zlib, 31 gzip, -15 raw deflate.
QByteArray compressed(const QByteArray &plain, int windowBits)
{
    // Zeroed fields leave zalloc, zfree and opaque null, which makes zlib use its own allocator.
    // total_out starts at 0 as well.
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    // deflateBound needs the initialised stream, since the bound depends on its wrapper and
    // settings. A buffer of that size lets a single deflate call with Z_FINISH complete, so there
    // is no output loop.
    QByteArray out(qsizetype(deflateBound(&stream, uLong(plain.size()))), '\0');
    // zlib declares next_in without const but only reads through it, so plain is not changed by
    // the cast.
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(plain.constData()));
    stream.avail_in = uInt(plain.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    // An empty result can only mean failure: even empty input compresses to some bytes. The tests
    // rely on this when they refuse an empty input.
    return result == Z_STREAM_END ? out : QByteArray();
}

// Numbered copies, so a lost, repeated or swapped stretch shows up in the comparison: text(2) is
// "machine 0 is running; machine 1 is running; ".
QByteArray text(int copies)
{
    QByteArray plain;
    for (int i = 0; i < copies; ++i)
        plain += "machine " + QByteArray::number(i) + " is running; ";
    return plain;
}

// What one run() saw. After a corrupt stream, out still holds everything taken before the failing
// call.
struct Outcome {
    bool started = false;
    bool corrupt = false;
    QByteArray out;
    qsizetype largestTake = 0;
};

// Feeds input in pieces of piece bytes (0: whole), taking at most bound
// bytes at a time after each until nothing is pending.
Outcome run(const QByteArray &coding, const QByteArray &input, qsizetype piece, qsizetype bound)
{
    Outcome outcome;
    Inflater inflater;
    outcome.started = inflater.start(coding);
    if (!outcome.started)
        return outcome;
    // At least 1, so the loop always advances. An empty input never enters the loop and ends as
    // started, not corrupt and without output.
    const qsizetype step = piece > 0 ? piece : qMax<qsizetype>(input.size(), 1);
    for (qsizetype at = 0; at < input.size() && !outcome.corrupt; at += step) {
        // The last piece may be shorter: 1500 bytes in steps of 700 go in as 700, 700 and 100.
        inflater.feed(input.constData() + at, qMin(step, input.size() - at));
        while (inflater.pending()) {
            // take() appends to out, so the size of one piece is the growth across the call.
            const qsizetype before = outcome.out.size();
            if (!inflater.take(outcome.out, bound)) {
                outcome.corrupt = true;
                break;
            }
            const qsizetype taken = outcome.out.size() - before;
            outcome.largestTake = qMax(outcome.largestTake, taken);
            // Nothing came out although something is pending: the inflater needs more input.
            // Without this break the loop would spin instead of going on to the next feed.
            if (taken == 0)
                break;
        }
    }
    return outcome;
}

} // namespace

class TestInflater : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void streams_data();
    void streams();
    void bombIsTakenInBoundedPieces();
};

void TestInflater::streams_data()
{
    QTest::addColumn<QByteArray>("coding");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("starts");
    QTest::addColumn<bool>("corrupt");
    QTest::addColumn<QByteArray>("expected"); // for a corrupt stream: what comes out before the fault, at least

    const QByteArray plain = text(2000);
    const QByteArray gzip = compressed(plain, 31);
    QTest::newRow("zlib") << QByteArray("deflate") << compressed(plain, 15) << true << false << plain;
    QTest::newRow("gzip") << QByteArray("gzip") << gzip << true << false << plain;
    QTest::newRow("x-gzip") << QByteArray("x-gzip") << gzip << true << false << plain;
    QTest::newRow("raw deflate") << QByteArray("deflate") << compressed(plain, -15) << true << false << plain;
    // A "gzip" body that is raw deflate is read as Qt reads it too.
    QTest::newRow("raw deflate named gzip") << QByteArray("gzip") << compressed(plain, -15) << true << false << plain;
    // Not an empty input: the stream still has its header and trailer, and only the body is empty.
    QTest::newRow("empty stream") << QByteArray("gzip") << compressed(QByteArray(), 31) << true << false
                                  << QByteArray();
    const QByteArray second = text(3);
    QTest::newRow("concatenated gzip members")
        << QByteArray("gzip") << gzip + compressed(second, 31) << true << false << plain + second;
    QTest::newRow("concatenated zlib streams")
        << QByteArray("deflate") << compressed(second, 15) + compressed(plain, 15) << true << false << second + plain;

    // As many bytes go in as are replaced, so the length stays the same and only the content in
    // the middle is damaged.
    QByteArray broken = gzip;
    broken.replace(broken.size() / 2, 64, QByteArray(64, '\xff'));
    QTest::newRow("corrupt in the middle") << QByteArray("gzip") << broken << true << true << QByteArray();
    QByteArray badSum = gzip;
    // The trailer is eight bytes, CRC-32 first and then the length, so the sixth from the end lies
    // within the CRC. XOR with a nonzero value always changes it.
    badSum[badSum.size() - 6] = char(badSum.at(badSum.size() - 6) ^ 0x55); // the CRC-32 in the trailer
    QTest::newRow("wrong checksum") << QByteArray("gzip") << badSum << true << true << QByteArray();
    QTest::newRow("not compressed at all")
        << QByteArray("gzip") << QByteArray(3000, '\xff') << true << true << QByteArray();
    // The first member is complete, so all of its text must come out before the fault is reported.
    QTest::newRow("garbage after a member")
        << QByteArray("gzip") << gzip + QByteArray(2000, '\xff') << true << true << plain;

    // With starts false, streams() checks nothing further, so the last two columns have no effect
    // here.
    QTest::newRow("identity is not inflated") << QByteArray("identity") << gzip << false << false << QByteArray();
    QTest::newRow("br is not read") << QByteArray("br") << gzip << false << false << QByteArray();
}

void TestInflater::streams()
{
    QFETCH(QByteArray, coding);
    QFETCH(QByteArray, input);
    QFETCH(bool, starts);
    QFETCH(bool, corrupt);
    QFETCH(QByteArray, expected);
    QVERIFY(!input.isEmpty());
    for (const qsizetype piece : {qsizetype(0), qsizetype(1), qsizetype(700)}) {
        for (const qsizetype bound : {qsizetype(1000), qsizetype(64 * 1024)}) {
            const Outcome outcome = run(coding, input, piece, bound);
            const QByteArray at = "piece " + QByteArray::number(piece) + ", bound " + QByteArray::number(bound);
            QVERIFY2(outcome.started == starts, at.constData());
            if (!starts)
                continue;
            QVERIFY2(outcome.corrupt == corrupt, at.constData());
            QVERIFY2(outcome.largestTake <= bound, at.constData());
            // How much comes out before a fault may vary with piece and bound, so only the
            // expected beginning is required.
            if (corrupt)
                QVERIFY2(outcome.out.size() >= expected.size() && outcome.out.startsWith(expected), at.constData());
            else
                QVERIFY2(outcome.out == expected, at.constData());
        }
    }
}

// 32 MiB of zeros in about 32 KiB: each take hands out at most its bound,
// and what is held is the input fed, never the whole body inflated ahead.
void TestInflater::bombIsTakenInBoundedPieces()
{
    const qsizetype size = qsizetype(32) * 1024 * 1024;
    const QByteArray bomb = compressed(QByteArray(size, '\0'), 31);
    QVERIFY(!bomb.isEmpty());
    // 33554432 / 500 is 67108 bytes. This confirms the input is dense enough for one feed to stand
    // for a far larger body.
    QVERIFY(bomb.size() < size / 500);

    Inflater inflater;
    QVERIFY(inflater.start("gzip"));
    inflater.feed(bomb.constData(), bomb.size());
    const qsizetype bound = 64 * 1024;
    QByteArray out;
    QVERIFY(inflater.take(out, bound));
    QCOMPARE(out.size(), bound);
    QVERIFY(inflater.pending());

    qint64 total = out.size();
    int takes = 1;
    while (inflater.pending()) {
        // Emptied for each take, so size() is that take alone and the test itself never holds the
        // whole body.
        out.clear();
        QVERIFY(inflater.take(out, bound));
        QVERIFY(out.size() <= bound);
        // Leaves before the counter, so a last take that only finds the end of the stream is not
        // counted. Ending too early would fail the total below.
        if (out.isEmpty())
            break;
        QVERIFY(out.count('\0') == out.size());
        total += out.size();
        ++takes;
    }
    QCOMPARE(total, qint64(size));
    // 33554432 / 65536 is 512. As no take exceeds the bound, reaching the total in 512 takes means
    // each of them was full.
    QCOMPARE(takes, int(size / bound));
}

QTEST_GUILESS_MAIN(TestInflater)
#include "tst_inflater.moc"
