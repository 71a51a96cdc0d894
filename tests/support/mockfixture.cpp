#include "mockfixture.h"

#include "session/tlstrust.h"
#include "throwawaytrust.h"

#include <QJsonDocument>
#include <QSslSocket>
#include <QTest>

namespace {

bool pathMatches(const std::string &path, const QString &pattern)
{
    const QString text = QString::fromStdString(path);
    if (pattern.endsWith(QLatin1Char('*')))
        return text.startsWith(pattern.chopped(1));
    return text == pattern;
}

} // namespace

MockFixture::MockFixture(Trust trust)
{
    mock.loadDemoData();
    // Before the server's threads start: Wine's first read of the trusted
    // roots may close a descriptor one of them has just opened.
    readTrustedRootsAlone();
#ifdef Q_OS_WIN
    // Windows under Wine reads the trusted roots once per process: every
    // trusted server of the process is signed by one CA, trusted with the
    // first (tests/support/throwawaytrust.h).
    if (trust == Trust::Trusted)
        mock.useSharedCertificateAuthority();
#endif
    running = mock.start(0);
    caFile = dir.filePath(QStringLiteral("mock-ca.pem"));
    if (!running || !mock.writeCaCertificate(caFile.toStdString())) {
        qWarning("MockFixture: the mock server did not start");
        running = false;
        return;
    }
    if (trust == Trust::Trusted && trustCertificatesFromFile(caFile) != 1)
        qWarning("MockFixture: the mock CA was not trusted");
    if (trust == Trust::Trusted && trustInThrowawayStore(caFile.toStdString()) < 0)
        qWarning("MockFixture: the mock CA was not added to the throwaway Wine prefix");
#ifdef Q_OS_WIN
    // The first TLS handshake of a process takes seconds under Wine (its TLS
    // layer starts and reads the trusted roots): it is made here, once, and
    // not inside a time-out that a test measures. It sends no request.
    static bool warmedUp = false;
    if (trust == Trust::Trusted && !warmedUp) {
        warmedUp = true;
        QSslSocket socket;
        socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), quint16(mock.port()));
        // A server that never finishes it is said here, not only by the
        // test's first request running into its deadline.
        if (!socket.waitForEncrypted(30000))
            qWarning("MockFixture: the first TLS handshake failed: %s", qPrintable(socket.errorString()));
        socket.disconnectFromHost();
    }
#endif
}

MockFixture::~MockFixture()
{
    // Stopped explicitly while all members still exist; dir, declared after mock, would otherwise
    // be destroyed first.
    mock.stop();
}

int MockFixture::port() const
{
    return mock.port();
}

QString MockFixture::address() const
{
    return QStringLiteral("127.0.0.1:%1").arg(mock.port());
}

QString MockFixture::url(const QString &path) const
{
    return QStringLiteral("https://") + address() + path;
}

void MockFixture::script(const QString &method, const QString &path, const vdimock::Script &script)
{
    mock.script(method.toStdString(), path.toStdString(), script);
}

QList<vdimock::Request> MockFixture::requests(const QString &method, const QString &pathPrefix) const
{
    QList<vdimock::Request> result;
    for (const vdimock::Request &request : mock.requests()) {
        // An empty method or prefix filters nothing out. Unlike in count(), a "*" at the end of
        // the prefix has no special meaning here.
        if (!method.isEmpty() && QString::fromStdString(request.method) != method)
            continue;
        if (!QString::fromStdString(request.path).startsWith(pathPrefix))
            continue;
        result.append(request);
    }
    return result;
}

int MockFixture::count(const QString &method, const QString &path) const
{
    int n = 0;
    for (const vdimock::Request &request : mock.requests()) {
        if (QString::fromStdString(request.method) == method && pathMatches(request.path, path))
            ++n;
    }
    return n;
}

bool MockFixture::waitForRequests(const QString &method, const QString &path, int n, int timeoutMs) const
{
    // Requests that arrived before the call count too: with one already logged, waiting for a
    // second needs n = 2 or a cleared log.
    return QTest::qWaitFor([&] { return count(method, path) >= n; }, timeoutMs);
}

QJsonObject MockFixture::jsonBody(const vdimock::Request &request)
{
    // A body that is not a JSON object gives an empty object.
    return QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
}

QString MockFixture::header(const vdimock::Request &request, const QString &lowerCaseName)
{
    const auto found = request.headers.find(lowerCaseName.toStdString());
    return found == request.headers.end() ? QString() : QString::fromStdString(found->second);
}
