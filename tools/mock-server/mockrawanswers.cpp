// The scripted answers: a script's delay, a dropped body, and the raw path
// that writes a script's bytes on the TLS connection itself.

#include "mockserverimpl.h"

#ifndef _WIN32
#include <poll.h>
#endif

#include <algorithm>

namespace vdimock {

namespace {

// Waits up to milliseconds until the socket can be read (or has hung up)
// or written; false on time-out.
bool waitForSocket(Socket socket, bool forWriting, int milliseconds)
{
#ifdef _WIN32
    WSAPOLLFD entry{};
#else
    pollfd entry{};
#endif
    entry.fd = socket;
    entry.events = forWriting ? POLLOUT : POLLIN;
#ifdef _WIN32
    return WSAPoll(&entry, 1, milliseconds) > 0;
#else
    return poll(&entry, 1, milliseconds) > 0;
#endif
}

const char *reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// Scripts that the mock writes on the connection itself.
bool isRaw(const Script &script)
{
    return !script.rawHeaders.empty() || !script.rawPrefix.empty() || script.dripIntervalMs > 0 || script.endlessBody ||
           script.endlessHeaders || script.endlessHeaderLine || script.endlessChunkExtension ||
           script.endlessStatusLine || script.neverAnswer;
}

} // namespace

void MockServer::Impl::answerScript(const httplib::Request &request, httplib::Response &response, const Script &script)
{
    if ((script.delayMs > 0 && !sleepFor(script.delayMs)) || (script.held && !waitForRelease())) {
        response.status = 503;
        response.set_content(envelope(503, "Server stopping"), "application/json");
        return;
    }
    if (isRaw(script) && request.ssl) {
        answerRaw(const_cast<SSL *>(request.ssl), script);
        return;
    }
    response.status = script.status;
    if (script.dropConnection) {
        // Announce a body and then fail: the connection closes after the
        // headers, so the client sees an incomplete reply.
        const std::size_t announced = script.body.size() + 64;
        response.set_content_provider(announced, script.contentType.c_str(),
                                      [](std::size_t, std::size_t, httplib::DataSink &) { return false; });
        return;
    }
    response.set_content(script.body, script.contentType.c_str());
}

// Writes all of data; false when the client is gone or the server stops.
bool MockServer::Impl::writeRaw(SSL *ssl, const char *data, std::size_t size) const
{
    const Socket socket = Socket(SSL_get_fd(ssl));
    while (size > 0) {
        if (stopping)
            return false;
        if (!waitForSocket(socket, true, 20))
            continue;
        const int written = SSL_write(ssl, data, int(std::min<std::size_t>(size, 16384)));
        if (written <= 0)
            return false;
        data += written;
        size -= std::size_t(written);
    }
    return true;
}

// Waits milliseconds (< 0: without end); false as soon as the client has
// closed the connection (or sent anything that cannot be read) or the
// server stops. Whatever the client sends meanwhile is read and dropped.
bool MockServer::Impl::waitWhileConnected(SSL *ssl, int milliseconds) const
{
    const Socket socket = Socket(SSL_get_fd(ssl));
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(milliseconds, 0));
    char buffer[4096];
    while (!stopping) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
        if (milliseconds >= 0 && left <= 0)
            return true;
        const int step = milliseconds < 0 ? 20 : int(std::min<long long>(left, 20));
        if (waitForSocket(socket, false, step) && SSL_read(ssl, buffer, int(sizeof buffer)) <= 0)
            return false;
    }
    return false;
}

void MockServer::Impl::answerRaw(SSL *ssl, const Script &script) const
{
    ++rawUnderWay;
    if (script.neverAnswer) {
        waitWhileConnected(ssl, -1);
    } else {
        std::string head =
            script.rawPrefix + "HTTP/1.1 " + std::to_string(script.status) + " " + reasonPhrase(script.status) + "\r\n";
        const bool endlessHead = script.endlessHeaders || script.endlessHeaderLine || script.endlessStatusLine;
        if (script.endlessStatusLine)
            head = script.rawPrefix + "HTTP/1.1 " + std::to_string(script.status) + " ";
        if (!endlessHead) {
            head += "Content-Type: " + script.contentType + "\r\n";
            if (script.endlessChunkExtension) {
                head += "Transfer-Encoding: chunked\r\n";
            } else if (!script.endlessBody) {
                const std::size_t announced = script.body.size() + (script.dropConnection ? 64 : 0);
                head += "Content-Length: " + std::to_string(announced) + "\r\n";
            }
            head += "Connection: close\r\n";
        }
        if (!script.endlessStatusLine)
            head += script.rawHeaders;
        if (endlessHead || script.endlessChunkExtension) {
            // Header lines, one header line, a status line or one
            // chunk-size line without end, about 8 MB/s at most.
            std::string filler;
            if (script.endlessHeaders) {
                for (int i = 0; i < 8; ++i)
                    filler += "X-Filler: " + std::string(1000, 'h') + "\r\n";
            } else {
                filler = std::string(8192, 'h');
            }
            if (script.endlessHeaderLine)
                head += "X-Filler: ";
            else if (script.endlessChunkExtension)
                head += "\r\n1;h=";
            bool open = writeRaw(ssl, head);
            while (open)
                open = writeRaw(ssl, filler) && sleepFor(1);
        } else if (writeRaw(ssl, head + "\r\n") && !script.dropConnection) {
            const auto send = [&](const std::string &bytes) {
                if (script.dripIntervalMs <= 0)
                    return writeRaw(ssl, bytes);
                for (const char byte : bytes) {
                    if (!waitWhileConnected(ssl, script.dripIntervalMs) || !writeRaw(ssl, &byte, 1))
                        return false;
                }
                return true;
            };
            bool open = send(script.body);
            const std::string filler(8192, 'x');
            while (open && script.endlessBody)
                open = send(filler) && sleepFor(1);
        }
    }
    // Close the connection, so nothing more goes out on it: a sent
    // shutdown makes every later write on it fail.
    SSL_shutdown(ssl);
    ::shutdown(Socket(SSL_get_fd(ssl)), shutdownSend);
    --rawUnderWay;
}

} // namespace vdimock
