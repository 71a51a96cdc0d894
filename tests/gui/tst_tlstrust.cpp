#include "app/loginwindow.h"
#include "loginflow.h"
#include "mockfixture.h"
#include "session/tlstrust.h"
#include "testenv.h"
#include "throwawaytrust.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTest>

// The extra certificates of SSL_CERT_FILE: read after the window's first
// frame, yet always in place before the health check; an unreadable file
// changes nothing. Each case names a file of its own, since a file is read
// once per run.
class TestTlsTrust : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void readAfterFirstFrame();
    void readBeforeHealthCheck();
    void unreadableFileChangesNothing();
};

namespace {

// Schannel under Wine verifies a server only against the system's trusted
// roots: that the added CA lets the login through is left to a real Windows.
const char wineLeavesOutExtraCas[] = "Schannel under Wine leaves out the CA certificates a program adds";

bool trusted(const MockFixture &fixture)
{
    QFile file(fixture.caFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QList<QSslCertificate> ca = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
    return ca.size() == 1 && QSslConfiguration::defaultConfiguration().caCertificates().contains(ca.first());
}

// Names the server's CA in SSL_CERT_FILE (the fixture itself trusts
// nothing) and shows the window as the program does, the certificates to be
// read after its first frame.
void showWithExtraCa(const MockFixture &fixture, LoginWindow &window)
{
    qputenv("SSL_CERT_FILE", QFile::encodeName(fixture.caFilePath()));
    window.show();
    trustCertificatesFromEnvironmentAfterFirstFrame(&window);
}

} // namespace

void TestTlsTrust::initTestCase()
{
    TestEnv::enableTestLocations();
    TestEnv::resetStore();
}

void TestTlsTrust::cleanup()
{
    qunsetenv("SSL_CERT_FILE");
}

void TestTlsTrust::readAfterFirstFrame()
{
    MockFixture fixture(MockFixture::Trust::Untrusted);
    QVERIFY(fixture.isRunning());
    LoginWindow window;
    showWithExtraCa(fixture, window);
    QVERIFY(!trusted(fixture));
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY(trusted(fixture));
    if (runsUnderWine())
        QSKIP(wineLeavesOutExtraCas);
    QVERIFY(LoginFlow::logIn(window, fixture.address()));
}

void TestTlsTrust::readBeforeHealthCheck()
{
    MockFixture fixture(MockFixture::Trust::Untrusted);
    QVERIFY(fixture.isRunning());
    // The login starts before the event loop has shown a frame.
    LoginWindow window;
    showWithExtraCa(fixture, window);
    LoginFlow::fillForm(window, fixture.address(), QStringLiteral("demo"), QStringLiteral("demo-password"));
    LoginFlow::clickLogin(window);
    QVERIFY(trusted(fixture));
    if (runsUnderWine())
        QSKIP(wineLeavesOutExtraCas);
    QTRY_COMPARE(LoginFlow::currentPage(window), 1);
    QCOMPARE(fixture.count("GET", "/api/v1/auth/health"), 1);
}

void TestTlsTrust::unreadableFileChangesNothing()
{
    const QList<QSslCertificate> before = QSslConfiguration::defaultConfiguration().caCertificates();
    qputenv("SSL_CERT_FILE", "/nonexistent/extra-ca.pem");
    LoginWindow window;
    window.show();
    trustCertificatesFromEnvironmentAfterFirstFrame(&window);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(50);
    QCOMPARE(trustCertificatesFromEnvironment(), 0);
    QCOMPARE(QSslConfiguration::defaultConfiguration().caCertificates(), before);
}

QTEST_MAIN(TestTlsTrust)
#include "tst_tlstrust.moc"
