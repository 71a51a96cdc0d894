#ifndef VDI_NET_INFLATER_H
#define VDI_NET_INFLATER_H

#include <QByteArray>

#include <zlib.h>

// Inflates a compressed body (Content-Encoding gzip, x-gzip or deflate) a
// bounded piece at a time, knowing nothing of sockets: feed it the
// compressed bytes as they come, take at most N inflated bytes at a time,
// and it holds no more than the bytes fed and not yet inflated. As Qt reads
// such bodies: a gzip or a zlib stream by its header, a "deflate" without
// one as raw deflate (tried once, while nothing has come out and at most the
// first 1,024 compressed bytes have been fed), and bytes after the end of a
// stream as the start of another (concatenated gzip members).
class Inflater
{
public:
    Inflater() = default;
    ~Inflater();
    Inflater(const Inflater &) = delete;
    Inflater &operator=(const Inflater &) = delete;

    // False for a coding it does not read, or when zlib cannot start.
    bool start(const QByteArray &coding);
    void end();
    bool isActive() const { return active; }

    // The next compressed bytes, after what is pending.
    void feed(const char *data, qsizetype size);
    // Compressed bytes wait, or the last take stopped with output to come.
    bool pending() const { return active && (offset < input.size() || outputFull); }

    // Appends at most most inflated bytes to out; false when the input is
    // corrupt (the inflater stops there).
    bool take(QByteArray &out, qsizetype most);

private:
    bool restartRaw();

    z_stream stream{};
    bool active = false;
    bool outputFull = false;
    bool triedRawDeflate = false;
    QByteArray input; // compressed bytes fed, from offset not yet inflated
    qsizetype offset = 0;
    qint64 fed = 0;         // every compressed byte fed so far
    qint64 inputStart = 0;  // how many fed bytes came before input's first
    QByteArray streamStart; // the first compressed bytes, while a raw deflate may still be tried
};

#endif // VDI_NET_INFLATER_H
