// Servers below the client's TLS floor, and a proxy that asks for the user's
// own sign-in: the mock server offers TLS 1.0 alone, TLS 1.1 alone, a
// certificate its trusted CA signed with SHA-1, or one with a 1024-bit RSA
// key. Each time the platform's TLS library is shown to accept the server
// on its own terms (on Linux this test lowers OpenSSL's own floor, as a
// Windows machine may have it), and each time the client refuses it before
// any request goes out, as it refuses an untrusted certificate.

#include "app/loginwindow.h"
#include "logcapture.h"
#include "loginflow.h"
#include "mockfixture.h"
#include "modalcatcher.h"
#include "session/api.h"
#include "session/transport.h"
#include "testenv.h"
#include "throwawaytrust.h"
#include "widgetlookup.h"

#include <QLabel>
#include <QNetworkReply>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTest>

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

    // The mock's CA is trusted the way SSL_CERT_FILE's are (on Windows under
    // Wine: in the throwaway prefix's roots).
    MockFixture fixture;
    QVERIFY(fixture.isRunning());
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

QTEST_MAIN(TestWeakServers)
#include "tst_weakservers.moc"
