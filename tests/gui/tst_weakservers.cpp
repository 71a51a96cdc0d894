// Servers below the client's TLS floor, and a proxy that asks for the user's
// own sign-in: the mock server offers TLS 1.0 alone, TLS 1.1 alone, a
// certificate its trusted CA signed with SHA-1, or one with a 1024-bit RSA
// key. Each time the platform's TLS library is shown to accept the server
// on its own terms (on Linux this test lowers OpenSSL's own floor, as a
// Windows machine may have it), and each time the client refuses it before
// any request goes out, as it refuses an untrusted certificate. A proxy
// answering with 407 and an NTLM or Negotiate challenge gets no answer.

#include "app/loginwindow.h"
#include "logcapture.h"
#include "loginflow.h"
#include "mockfixture.h"
#include "modalcatcher.h"
#include "net/transport.h"
#include "session/api.h"
#include "session/tlstrust.h"
#include "testenv.h"
#include "throwawaytrust.h"
#include "widgetlookup.h"

#include <QFile>
#include <QLabel>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>

#ifdef VDI_OPENSSL_LOWERED
#include <openssl/conf.h>
#endif

using vdimock::WeakTls;

Q_DECLARE_METATYPE(vdimock::WeakTls)

class TestWeakServers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void refusedBeforeAnyRequest_data();
    void refusedBeforeAnyRequest();
    void proxyChallengeUnanswered_data();
    void proxyChallengeUnanswered();
};

namespace {

const QByteArray secret = QByteArrayLiteral("weak-server-secret");

// Whether the platform's TLS library, left to its own floor (any protocol
// version), completes a verified handshake with the server.
bool platformAccepts(const MockFixture &fixture)
{
    QSslSocket socket;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setProtocol(QSsl::AnyProtocol);
    socket.setSslConfiguration(configuration);
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), quint16(fixture.port()));
    const bool encrypted = socket.waitForEncrypted(30000);
    if (!encrypted)
        qInfo().noquote() << "the platform refuses it:" << socket.errorString();
    socket.abort();
    return encrypted;
}

QString errorText(LoginWindow &window)
{
    return child<QLabel>(window, QStringLiteral("errorLabel"))->text();
}

bool waitForIdle(LoginWindow &window)
{
    return QTest::qWaitFor([&] { return child<QPushButton>(window, QStringLiteral("loginButton"))->isEnabled(); },
                           30000);
}

// Waits for the reply's end and gives its error.
QNetworkReply::NetworkError finish(QNetworkReply *reply)
{
    if (!reply->isFinished()) {
        QSignalSpy finished(reply, &QNetworkReply::finished);
        if (!finished.wait(30000))
            return QNetworkReply::UnknownNetworkError;
    }
    return reply->error();
}

// An HTTP proxy that answers every request with 407 and the challenges it is
// given, on a connection it keeps open, and records each request's head.
class ChallengingProxy : public QObject
{
public:
    explicit ChallengingProxy(QByteArray challenges) : challenges(std::move(challenges))
    {
        QVERIFY(server.listen(QHostAddress::LocalHost));
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                ++connections;
                auto buffer = std::make_shared<QByteArray>();
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
                    *buffer += socket->readAll();
                    for (qsizetype end = buffer->indexOf("\r\n\r\n"); end >= 0; end = buffer->indexOf("\r\n\r\n")) {
                        heads.append(buffer->left(end));
                        buffer->remove(0, end + 4);
                        socket->write("HTTP/1.1 407 Proxy Authentication Required\r\n" + this->challenges +
                                      "Content-Length: 0\r\n\r\n");
                    }
                });
            }
        });
    }

    quint16 port() const { return server.serverPort(); }

    QByteArray challenges;
    QList<QByteArray> heads;
    int connections = 0;

private:
    QTcpServer server;
};

} // namespace

void TestWeakServers::initTestCase()
{
#ifdef VDI_OPENSSL_LOWERED
    // OpenSSL read the system's configuration as the process started; this
    // one replaces it for every TLS context made from now on.
    QVERIFY(CONF_modules_load_file(VDI_OPENSSL_LOWERED, nullptr, 0) == 1);
#endif
    TestEnv::enableTestLocations();
}

void TestWeakServers::init()
{
    TestEnv::resetStore();
}

void TestWeakServers::refusedBeforeAnyRequest_data()
{
    QTest::addColumn<WeakTls>("weakness");
    QTest::addColumn<bool>("chain"); // the certificate is weak: the client's own check refuses it

    QTest::newRow("TLS 1.0 only") << WeakTls::Tls10Only << false;
    QTest::newRow("TLS 1.1 only") << WeakTls::Tls11Only << false;
    QTest::newRow("SHA-1 signature under the trusted CA") << WeakTls::Sha1Signature << true;
    QTest::newRow("RSA 1024 key") << WeakTls::Rsa1024Key << true;
}

void TestWeakServers::refusedBeforeAnyRequest()
{
    QFETCH(WeakTls, weakness);
    QFETCH(bool, chain);

#ifdef Q_OS_WIN
    // Schannel under Wine takes no CA a program adds: the mock's CA is in
    // the throwaway prefix's roots.
    MockFixture fixture;
    QVERIFY(fixture.isRunning());
#else
    // The mock's CA is one of SSL_CERT_FILE's extra authorities, which do not
    // lower the floor.
    MockFixture fixture(MockFixture::Trust::Untrusted);
    QVERIFY(fixture.isRunning());
    qputenv("SSL_CERT_FILE", QFile::encodeName(fixture.caFilePath()));
    const auto unset = qScopeGuard([] { qunsetenv("SSL_CERT_FILE"); });
    QCOMPARE(trustCertificatesFromEnvironment(), 1);
#endif
    QVERIFY(fixture.server().offerWeakTls(weakness));
    QVERIFY(fixture.server().start(0));
    QVERIFY(platformAccepts(fixture));

    // Whatever the default configuration allows (any protocol version
    // here), the client's floor holds.
    const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
    QSslConfiguration anyProtocol = before;
    anyProtocol.setProtocol(QSsl::AnyProtocol);
    QSslConfiguration::setDefaultConfiguration(anyProtocol);
    const auto restore = qScopeGuard([&before] { QSslConfiguration::setDefaultConfiguration(before); });

    // The login's own request, body and all, through the window's manager.
    LogCapture log;
    BoundedNetworkAccessManager manager;
    QNetworkReply *reply = manager.post(
        makeApiRequest(fixture.url(QStringLiteral("/api/v1/auth/login")), ApiHeader::JsonContentType), secret);
    QCOMPARE(finish(reply), QNetworkReply::SslHandshakeFailedError);
    delete reply;
    QCOMPARE(fixture.requests().size(), 0);
    // A method the transport leaves to Qt's own path keeps the floor there.
    reply = manager.sendCustomRequest(makeApiRequest(fixture.url(QStringLiteral("/api/v1/auth/login")), 0),
                                      QByteArrayLiteral("PATCH"), secret);
    QVERIFY(finish(reply) != QNetworkReply::NoError);
    delete reply;
    QCOMPARE(fixture.requests().size(), 0);
    if (chain)
        QVERIFY(log.contains(QStringLiteral("below the TLS floor")));

    // The window: the texts of an untrusted certificate, and no login.
    LoginWindow window;
    ModalCatcher catcher;
    LoginFlow::fillForm(window, fixture.address(), QStringLiteral("demo"), QString::fromLatin1(secret));
    LoginFlow::clickLogin(window);
    QVERIFY(waitForIdle(window));
    QCOMPARE(errorText(window), QStringLiteral("Network error, please check server address"));
    QCOMPARE(catcher.count(), 0);
    QCOMPARE(fixture.requests().size(), 0);
}

void TestWeakServers::proxyChallengeUnanswered_data()
{
    QTest::addColumn<QByteArray>("challenges");

    QTest::newRow("NTLM") << QByteArray("Proxy-Authenticate: NTLM\r\n");
    QTest::newRow("Negotiate") << QByteArray("Proxy-Authenticate: Negotiate\r\n");
    QTest::newRow("Negotiate and NTLM") << QByteArray("Proxy-Authenticate: Negotiate\r\nProxy-Authenticate: NTLM\r\n");
}

void TestWeakServers::proxyChallengeUnanswered()
{
    QFETCH(QByteArray, challenges);

    MockFixture fixture;
    QVERIFY(fixture.isRunning());
    ChallengingProxy proxy(challenges);
    BoundedNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxy.port()));

    QNetworkReply *reply = manager.post(
        makeApiRequest(fixture.url(QStringLiteral("/api/v1/auth/login")), ApiHeader::JsonContentType), secret);
    QVERIFY(finish(reply) != QNetworkReply::NoError);
    delete reply;
    // One request reached the proxy, and none after its challenge: no
    // sign-in of the user's own, not even a first NTLM or Negotiate message.
    QCOMPARE(proxy.heads.size(), 1);
    QVERIFY2(!proxy.heads.first().toLower().contains("proxy-authorization"), proxy.heads.first().constData());
    QCOMPARE(proxy.connections, 1);
    QCOMPARE(fixture.requests().size(), 0);
}

QTEST_MAIN(TestWeakServers)
#include "tst_weakservers.moc"
