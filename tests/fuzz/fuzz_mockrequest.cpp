// The mock server's ordinary request handling over any request. The input
// reads as "METHOD TARGET", header lines "name: value", a blank line, then
// the body; "TOKEN" in a header value stands for a token the server issued,
// so the fuzzer reaches the authenticated paths. Every answer has a real
// status, a JSON answer is one object with a numeric code, and no machine's
// data is given without the issued token.

#include "fuzzcheck.h"

#include "mockserver.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <memory>
#include <string>

namespace {

std::string takeLine(std::string &rest)
{
    const std::size_t end = rest.find('\n');
    std::string line = rest.substr(0, end);
    rest = end == std::string::npos ? std::string() : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

void replaceAll(std::string &text, const std::string &from, const std::string &to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // One server for many inputs (its TLS identity is costly to make); the
    // requests change its state, so it is renewed now and then.
    static std::unique_ptr<vdimock::MockServer> server;
    static std::string token;
    static int uses = 0;
    if (!server || ++uses % 1000 == 0) {
        server = std::make_unique<vdimock::MockServer>();
        server->loadDemoData();
        token = server->issueToken("demo");
        FUZZ_CHECK(!token.empty());
    }

    std::string rest(reinterpret_cast<const char *>(data), size);
    vdimock::Request request;
    const std::string first = takeLine(rest);
    const std::size_t blank = first.find(' ');
    request.method = first.substr(0, blank);
    request.target = blank == std::string::npos ? std::string() : first.substr(blank + 1);
    request.path = request.target.substr(0, request.target.find('?'));
    bool withToken = false;
    for (std::string line = takeLine(rest); !line.empty(); line = takeLine(rest)) {
        const std::size_t colon = line.find(':');
        std::string value = colon == std::string::npos ? std::string() : line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ')
            value.erase(0, 1);
        withToken = withToken || value.find("TOKEN") != std::string::npos;
        replaceAll(value, "TOKEN", token);
        request.headers[line.substr(0, colon)] = value;
    }
    request.body = rest;

    const vdimock::Response response = server->respond(request);
    FUZZ_CHECK(response.status >= 100 && response.status <= 599);
    if (response.contentType == "application/json") {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(response.body), &error);
        FUZZ_CHECK(error.error == QJsonParseError::NoError && document.isObject());
        FUZZ_CHECK(document.object().value(QLatin1String("code")).isDouble());
    }
    // Without the issued token no machine's data ever leaves.
    if (!withToken) {
        FUZZ_CHECK(response.body.find("Office Desktop") == std::string::npos);
        FUZZ_CHECK(response.body.find("vorel-client") == std::string::npos);
    }
    return 0;
}
