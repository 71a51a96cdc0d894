// The typed server address: its normalisation and the URLs built from it.
// An accepted address gives URLs that name exactly its host and port, over
// https, and nothing else; a refused one is left as it was. Any text, used as
// a user name, stays one path segment that decodes back to itself.

#include "fuzzcheck.h"

#include "common/serveraddress.h"

#include <QUrl>

namespace {

void checkAddress(const QString &typed)
{
    QString address = typed;
    if (!normaliseServerAddress(address)) {
        FUZZ_CHECK(address == typed);
        return;
    }
    const qsizetype colon = address.lastIndexOf(QLatin1Char(':'));
    FUZZ_CHECK(colon > 0);
    const QString host = address.left(colon);
    bool numeric = false;
    const int port = address.mid(colon + 1).toInt(&numeric);
    FUZZ_CHECK(numeric && port >= 0 && port <= 65535);

    // The window builds its URLs from the text as typed; the login body
    // carries the normalised form. Both must name the same server.
    for (const QString &server : {typed, address}) {
        const QUrl url(apiUrlFor(server, QStringLiteral("api/v1/auth/health")), QUrl::StrictMode);
        FUZZ_CHECK(url.isValid());
        FUZZ_CHECK(url.scheme() == QLatin1String("https"));
        FUZZ_CHECK(url.host(QUrl::FullyEncoded).compare(host, Qt::CaseInsensitive) == 0);
        FUZZ_CHECK(url.port() == port);
        FUZZ_CHECK(url.userInfo().isEmpty());
        FUZZ_CHECK(url.path() == QLatin1String("/api/v1/auth/health"));
        FUZZ_CHECK(!url.hasQuery() && !url.hasFragment());
    }
}

void checkSegment(const QString &value)
{
    const QString segment = pathSegment(value);
    FUZZ_CHECK(!segment.contains(QLatin1Char('/')) && !segment.contains(QLatin1Char('?')) &&
               !segment.contains(QLatin1Char('#')));
    FUZZ_CHECK(QUrl::fromPercentEncoding(segment.toLatin1()) == value);
    if (isDotSegment(value))
        return;
    const QUrl url(
        apiUrlFor(QStringLiteral("10.1.2.3"), QLatin1String("api/v1/users/") + segment + QLatin1String("/vms")));
    FUZZ_CHECK(url.host() == QLatin1String("10.1.2.3"));
    // The segment goes on the wire as it is (QUrl's own decoding is lossy
    // for noncharacters such as U+FFFF, so the encoded form is compared).
    FUZZ_CHECK(url.path(QUrl::FullyEncoded) == QLatin1String("/api/v1/users/") + segment + QLatin1String("/vms"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size > 4096)
        return 0;
    const QString text = fuzz::text(data, size);
    checkAddress(text);
    checkSegment(text);
    // Whatever the text, the URL is an https one built without a crash.
    FUZZ_CHECK(apiUrlFor(text, QStringLiteral("x")).startsWith(QLatin1String("https://")));
    return 0;
}
