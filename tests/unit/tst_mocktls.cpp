// The mock server's TLS set-up: a server the client does not trust fails
// the handshake, and every certificate the mock makes verifies everywhere.

#include "certificates.h"
#include "mockclient.h"
#include "mockfixture.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>

#include <openssl/ec.h>
#include <openssl/x509.h>

class TestMockTls : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void untrustedServerFailsHandshake();
    void signaturesHaveFullWidthHalves();
};

void TestMockTls::untrustedServerFailsHandshake()
{
    MockFixture trusted;
    MockFixture untrusted(MockFixture::Trust::Untrusted);
    QVERIFY(untrusted.isRunning());
    QNetworkAccessManager manager;
    QCOMPARE(call(manager, "GET", trusted.url("/api/v1/auth/health")).body, QByteArray("ok"));
    const Result result = call(manager, "GET", untrusted.url("/api/v1/auth/health"));
    QVERIFY(result.finished);
    QCOMPARE(result.error, QNetworkReply::SslHandshakeFailedError);
    QVERIFY(untrusted.requests().isEmpty());
}

// Every certificate the mock makes carries an ECDSA signature whose r and s
// are both of the curve's full width: a verifier that does not pad them
// (Wine's) would refuse about one in 128 otherwise. Three hundred server
// certificates would hold such a signature almost surely without the re-signing.
void TestMockTls::signaturesHaveFullWidthHalves()
{
    const auto halvesOf = [](const X509 *certificate) {
        const ASN1_BIT_STRING *signature = nullptr;
        const X509_ALGOR *algorithm = nullptr;
        X509_get0_signature(&signature, &algorithm, certificate);
        const unsigned char *der = signature->data;
        ECDSA_SIG *ecdsa = d2i_ECDSA_SIG(nullptr, &der, signature->length);
        if (!ecdsa)
            return std::pair<int, int>(-1, -1);
        const BIGNUM *r = nullptr;
        const BIGNUM *s = nullptr;
        ECDSA_SIG_get0(ecdsa, &r, &s);
        const std::pair<int, int> halves(BN_num_bytes(r), BN_num_bytes(s));
        ECDSA_SIG_free(ecdsa);
        return halves;
    };
    const auto full = std::pair<int, int>(32, 32);
    const vdimock::TlsIdentity own = vdimock::TlsIdentity::create();
    QVERIFY(own.isValid());
    QVERIFY(halvesOf(own.caCertificate.get()) == full);
    QVERIFY(halvesOf(own.serverCertificate.get()) == full);
    for (int i = 0; i < 300; ++i) {
        const vdimock::TlsIdentity identity = vdimock::TlsIdentity::createWithSharedCa();
        QVERIFY(identity.isValid());
        const std::pair<int, int> halves = halvesOf(identity.serverCertificate.get());
        QVERIFY2(
            halves == full,
            qPrintable(
                QStringLiteral("certificate %1: r %2 bytes, s %3 bytes").arg(i).arg(halves.first).arg(halves.second)));
    }
}

QTEST_MAIN(TestMockTls)
#include "tst_mocktls.moc"
