#include "net/inflater.h"

#include <algorithm>

namespace {

// Raw deflate is tried only while the stream's start is still held.
constexpr qint64 rawDeflateWindow = 1024;
// The most inflated by one call of zlib.
constexpr qsizetype inflateStep = 16 * 1024;

} // namespace

Inflater::~Inflater()
{
    end();
}

bool Inflater::start(const QByteArray &coding)
{
    end();
    if (coding != "gzip" && coding != "x-gzip" && coding != "deflate")
        return false;
    stream = z_stream{};
    // A gzip or zlib stream, told apart by its header.
    if (inflateInit2(&stream, MAX_WBITS + 32) != Z_OK)
        return false;
    active = true;
    outputFull = false;
    triedRawDeflate = false;
    input.clear();
    offset = 0;
    fed = 0;
    inputStart = 0;
    streamStart.clear();
    return true;
}

void Inflater::end()
{
    if (active) {
        inflateEnd(&stream);
        active = false;
    }
    input.clear();
    offset = 0;
    outputFull = false;
}

void Inflater::feed(const char *data, qsizetype size)
{
    if (!active || size <= 0)
        return;
    if (offset >= input.size()) {
        inputStart += input.size();
        input = QByteArray(data, size);
    } else {
        inputStart += offset;
        input.remove(0, offset);
        input.append(data, size);
    }
    offset = 0;
    fed += size;
    if (fed <= rawDeflateWindow && !triedRawDeflate)
        streamStart.append(data, size);
}

bool Inflater::restartRaw()
{
    triedRawDeflate = true;
    inflateEnd(&stream);
    stream = z_stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
        active = false;
        return false;
    }
    // From the first byte: what was fed before the pending bytes comes back.
    if (inputStart > 0) {
        input = streamStart;
        inputStart = 0;
    }
    offset = 0;
    streamStart.clear();
    return true;
}

bool Inflater::take(QByteArray &out, qsizetype most)
{
    qsizetype produced = 0;
    while (active && produced < most && pending()) {
        const qsizetype room = std::min(inflateStep, most - produced);
        const qsizetype at = out.size();
        out.resize(at + room);
        stream.next_in = reinterpret_cast<Bytef *>(input.data() + offset);
        stream.avail_in = uInt(input.size() - offset);
        stream.next_out = reinterpret_cast<Bytef *>(out.data() + at);
        stream.avail_out = uInt(room);
        const int result = inflate(&stream, Z_NO_FLUSH);
        offset = input.size() - qsizetype(stream.avail_in);
        const qsizetype got = room - qsizetype(stream.avail_out);
        out.resize(at + got);
        outputFull = stream.avail_out == 0;
        produced += got;
        if (result == Z_STREAM_END) {
            // Bytes after the end of a stream start another.
            outputFull = false;
            inflateReset(&stream);
            continue;
        }
        if (result == Z_DATA_ERROR && !triedRawDeflate && stream.total_out == 0 &&
            (inputStart == 0 || fed <= rawDeflateWindow)) {
            // No zlib or gzip header: raw deflate, from the first byte.
            if (!restartRaw())
                return false;
            continue;
        }
        if (result == Z_BUF_ERROR) {
            outputFull = false;
            break;
        }
        if (result != Z_OK) {
            end();
            return false;
        }
    }
    if (offset >= input.size()) {
        inputStart += input.size();
        input.clear();
        offset = 0;
    }
    return true;
}
