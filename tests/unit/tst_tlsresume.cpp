// TLS sessions shared by an origin's connections, against the mock server
// (which counts, per connection, whether its handshake resumed a session):
// the origin's later connections resume the first one's session, and a
// session never carries a connection past a check of its own.

#include "mockfixture.h"
#include "net/transport.h"

#include <QNetworkReply>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QTest>

#include <memory>
#include <vector>

namespace {

const QString healthPath = QStringLiteral("/api/v1/auth/health");

// Sends the requests at once and waits for every one; the error of each.
QList<QNetworkReply::NetworkError> fetch(QNetworkAccessManager &manager, const QList<QNetworkRequest> &requests,
                                         bool ignoreErrorsInSlot = false)
{
    std::vector<std::unique_ptr<QNetworkReply>> replies;
    for (const QNetworkRequest &request : requests) {
        replies.emplace_back(manager.get(request));
        QNetworkReply *reply = replies.back().get();
        if (ignoreErrorsInSlot)
            QObject::connect(reply, &QNetworkReply::sslErrors, reply, [reply] { reply->ignoreSslErrors(); });
    }
    QList<QNetworkReply::NetworkError> errors;
    for (const auto &reply : replies) {
        if (!reply->isFinished()) {
            QSignalSpy finished(reply.get(), &QNetworkReply::finished);
            finished.wait(20000);
        }
        errors.append(reply->isFinished() ? reply->error() : QNetworkReply::TimeoutError);
    }
    return errors;
}

QList<QNetworkReply::NetworkError> noErrors(int n)
{
    return QList<QNetworkReply::NetworkError>(n, QNetworkReply::NoError);
}

} // namespace

class TestTlsResume : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void laterConnectionsResume_data();
    void laterConnectionsResume();
    void sessionKeepsToItsTrust();
    void sessionOfAnIgnoredErrorIsNotShared();
};

void TestTlsResume::laterConnectionsResume_data()
{
    QTest::addColumn<bool>("shared");
    QTest::addColumn<int>("full");
    QTest::addColumn<int>("resumed");
    // One request, then four at once: one takes the idle connection, three
    // open new ones.
    QTest::newRow("shared") << true << 1 << 3;
    QTest::newRow("not shared") << false << 4 << 0;
}

void TestTlsResume::laterConnectionsResume()
{
    QFETCH(bool, shared);
    QFETCH(int, full);
    QFETCH(int, resumed);
    MockFixture fixture;
    QVERIFY(fixture.isRunning());
    BoundedNetworkAccessManager manager;
    manager.setTlsSessionsShared(shared);
    const QNetworkRequest request(QUrl(fixture.url(healthPath)));
    QCOMPARE(fetch(manager, {request}), noErrors(1));
    QCOMPARE(fetch(manager, {request, request, request, request}), noErrors(4));
    QCOMPARE(manager.connectionCount(), 4);
    const vdimock::MockServer::TlsHandshakes handshakes = fixture.server().tlsHandshakes();
    QCOMPARE(handshakes.full, full);
    QCOMPARE(handshakes.resumed, resumed);
}

// A request that trusts other authorities, or none, never resumes a session
// verified under the default ones: it does a full handshake and fails as it
// would without the session; with the default trust again, it resumes.
void TestTlsResume::sessionKeepsToItsTrust()
{
    MockFixture fixture;
    QVERIFY(fixture.isRunning());
    BoundedNetworkAccessManager manager;
    const QNetworkRequest trusted(QUrl(fixture.url(healthPath)));
    QCOMPARE(fetch(manager, {trusted}), noErrors(1));

    QNetworkRequest distrusting = trusted;
    QSslConfiguration none = trusted.sslConfiguration();
    none.setCaCertificates({});
    none.setSslOption(QSsl::SslOptionDisableSessionPersistence, false);
    distrusting.setSslConfiguration(none);
    QCOMPARE(fetch(manager, {trusted, distrusting}),
             (QList<QNetworkReply::NetworkError>{QNetworkReply::NoError, QNetworkReply::SslHandshakeFailedError}));
    // The first took the idle connection; the second one a full handshake.
    vdimock::MockServer::TlsHandshakes handshakes = fixture.server().tlsHandshakes();
    QCOMPARE(handshakes.resumed, 0);

    QCOMPARE(fetch(manager, {trusted, trusted}), noErrors(2));
    handshakes = fixture.server().tlsHandshakes();
    QCOMPARE(handshakes.full, 1);
    QCOMPARE(handshakes.resumed, 1);
}

// An error that a reply's slot let pass decides for that reply alone: its
// session is not offered to the next connection, which fails as before.
void TestTlsResume::sessionOfAnIgnoredErrorIsNotShared()
{
    MockFixture fixture(MockFixture::Trust::Untrusted);
    QVERIFY(fixture.isRunning());
    BoundedNetworkAccessManager manager;
    const QNetworkRequest request(QUrl(fixture.url(healthPath)));
    QCOMPARE(fetch(manager, {request}, true), noErrors(1));
    QCOMPARE(fetch(manager, {request, request}),
             (QList<QNetworkReply::NetworkError>{QNetworkReply::NoError, QNetworkReply::SslHandshakeFailedError}));
    QCOMPARE(fixture.server().tlsHandshakes().resumed, 0);
}

QTEST_MAIN(TestTlsResume)
#include "tst_tlsresume.moc"
