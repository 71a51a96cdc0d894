// The client's TLS floor as a pure judgement: the protocol it raises a
// configuration to, and the certificate chains it refuses, over fixed
// certificates (tests/unit/tlsfloor, made with the openssl tool).

#include "net/tlsfloor.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTest>

// No test here opens a connection: configurations and chains are built in memory and handed
// straight to the functions under test.
class TestTlsFloor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void protocol_data();
    void protocol();
    void chain_data();
    void chain();
    void sessionProtocol_data();
    void sessionProtocol();
    void strength_data();
    void strength();
    void truncatedCertificatesAreNotReadable();
};

namespace {

// A name without a resource gives a null certificate rather than a failure. chain_data() uses that
// on purpose with the name "missing".
QSslCertificate certificate(const QString &name)
{
    QFile file(QStringLiteral(":/tlsfloor/") + name + QStringLiteral(".pem"));
    if (!file.open(QIODevice::ReadOnly))
        return QSslCertificate();
    return QSslCertificate(file.readAll(), QSsl::Pem);
}

// Keeps the order of the names and leaves null certificates in place, because the expected faults
// count positions in the chain as sent.
QList<QSslCertificate> chainOf(const QStringList &names)
{
    QList<QSslCertificate> chain;
    for (const QString &name : names)
        chain.append(certificate(name));
    return chain;
}

} // namespace

// Settings that could allow less than TLS 1.2, or say nothing, are raised to TlsV1_2OrLater. Those
// already at or above the floor stay exactly as configured: "1.2 alone" is not widened to "1.2 or
// later".
void TestTlsFloor::protocol_data()
{
    QTest::addColumn<QSsl::SslProtocol>("configured");
    QTest::addColumn<QSsl::SslProtocol>("expected");

    QTest::newRow("any") << QSsl::AnyProtocol << QSsl::TlsV1_2OrLater;
    QTest::newRow("secure protocols (the default)") << QSsl::SecureProtocols << QSsl::TlsV1_2OrLater;
    QTest::newRow("unknown") << QSsl::UnknownProtocol << QSsl::TlsV1_2OrLater;
    QTest::newRow("1.2 or later stays") << QSsl::TlsV1_2OrLater << QSsl::TlsV1_2OrLater;
    QTest::newRow("1.2 alone stays") << QSsl::TlsV1_2 << QSsl::TlsV1_2;
    QTest::newRow("1.3 or later stays") << QSsl::TlsV1_3OrLater << QSsl::TlsV1_3OrLater;
}

void TestTlsFloor::protocol()
{
    QFETCH(QSsl::SslProtocol, configured);
    QFETCH(QSsl::SslProtocol, expected);
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setProtocol(configured);
    // Taken before the call, which changes the configuration in place, to show that raising the
    // protocol leaves the list of authorities alone.
    const QList<QSslCertificate> authorities = configuration.caCertificates();
    applyTlsFloor(configuration);
    QCOMPARE(configuration.protocol(), expected);
    QCOMPARE(configuration.caCertificates(), authorities);
}

// The fault text calls the first certificate "the server's certificate" and the others by their
// position, counted from 1 in the order sent.
void TestTlsFloor::chain_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("fault"); // empty: accepted

    QTest::newRow("EC P-256, SHA-256") << QStringList{"leaf-ec256", "root-ec"} << QString();
    QTest::newRow("EC P-384, SHA-384") << QStringList{"leaf-ec384", "root-ec"} << QString();
    QTest::newRow("RSA 2048, SHA-256") << QStringList{"leaf-rsa2048", "root-rsa"} << QString();
    QTest::newRow("RSA-PSS with SHA-256") << QStringList{"leaf-pss-sha256", "root-rsa"} << QString();
    QTest::newRow("Ed25519: no size rule") << QStringList{"leaf-ed25519", "root-ec"} << QString();
    QTest::newRow("leaf alone, root not sent") << QStringList{"leaf-rsa2048"} << QString();
    // A root is trusted because it is in the store, not because of its own signature, so SHA-1
    // there is accepted. Its key still counts, as the row with a 1024-bit root shows.
    QTest::newRow("root signed with SHA-1 itself") << QStringList{"leaf-under-root-sha1", "root-rsa-sha1"} << QString();
    QTest::newRow("a lone trusted self-signed certificate") << QStringList{"root-rsa-sha1"} << QString();

    QTest::newRow("leaf signed with SHA-1 (RSA)")
        << QStringList{"leaf-sha1", "root-rsa"} << QStringLiteral("the server's certificate: signed with SHA-1");
    QTest::newRow("leaf signed with SHA-1 (ECDSA)")
        << QStringList{"leaf-ecdsa-sha1", "root-ec"} << QStringLiteral("the server's certificate: signed with SHA-1");
    QTest::newRow("leaf signed with SHA-1, root not sent")
        << QStringList{"leaf-sha1"} << QStringLiteral("the server's certificate: signed with SHA-1");
    QTest::newRow("leaf signed with MD5")
        << QStringList{"leaf-md5", "root-rsa"} << QStringLiteral("the server's certificate: signed with MD5");
    // In RSA-PSS parameters the hash defaults to SHA-1 and DER leaves default values out, so a
    // missing field has to be read as SHA-1, not as unknown.
    QTest::newRow("RSA-PSS, hash left out (SHA-1)")
        << QStringList{"leaf-pss-sha1", "root-rsa"} << QStringLiteral("the server's certificate: signed with SHA-1");
    QTest::newRow("RSA 1024") << QStringList{"leaf-rsa1024", "root-rsa"}
                              << QStringLiteral("the server's certificate: an RSA key of 1024 bits");
    // One bit short of the accepted 2048, which fixes the limit exactly.
    QTest::newRow("RSA 2047") << QStringList{"leaf-rsa2047", "root-rsa"}
                              << QStringLiteral("the server's certificate: an RSA key of 2047 bits");
    QTest::newRow("EC P-224") << QStringList{"leaf-ec224", "root-ec"}
                              << QStringLiteral("the server's certificate: an EC key of 224 bits");
    QTest::newRow("intermediate signed with SHA-1") << QStringList{"leaf-under-inter-sha1", "inter-sha1", "root-rsa"}
                                                    << QStringLiteral("certificate 2 of 3: signed with SHA-1");
    QTest::newRow("intermediate signed with SHA-1, root not sent")
        << QStringList{"leaf-under-inter-sha1", "inter-sha1"}
        << QStringLiteral("certificate 2 of 2: signed with SHA-1");
    QTest::newRow("root with an RSA 1024 key") << QStringList{"leaf-under-root1024", "root-rsa1024"}
                                               << QStringLiteral("certificate 2 of 2: an RSA key of 1024 bits");
    QTest::newRow("intermediate, SHA-256 all the way")
        << QStringList{"leaf-under-inter", "inter-rsa", "root-rsa"} << QString();
    // Issuers are found wherever they stand in the list; the root coming second does not end the
    // search for the intermediate.
    QTest::newRow("root sent before the intermediate")
        << QStringList{"leaf-under-inter", "root-rsa", "inter-rsa"} << QString();
    // The fault gives the place in the list as sent, 3 of 3, although the intermediate is the
    // second step of the path.
    QTest::newRow("SHA-1 intermediate sent after the root")
        << QStringList{"leaf-under-inter-sha1", "root-rsa", "inter-sha1"}
        << QStringLiteral("certificate 3 of 3: signed with SHA-1");
    // Two of these would be refused as a server's certificate in the rows above. Here they issued
    // nothing on the way from leaf to root, so they are not judged.
    QTest::newRow("a certificate sent along off the path")
        << QStringList{"leaf-rsa2048", "leaf-sha1", "leaf-rsa1024", "root-rsa"} << QString();
    QTest::newRow("no certificate") << QStringList{} << QStringLiteral("no certificate");
    // The leaf alone passes, but an unreadable certificate beside it still fails the chain.
    QTest::newRow("a certificate that cannot be read")
        << QStringList{"leaf-rsa2048", "missing"} << QStringLiteral("certificate 2 of 2: not readable");
}

void TestTlsFloor::chain()
{
    QFETCH(QStringList, names);
    QFETCH(QString, fault);
    const QList<QSslCertificate> chain = chainOf(names);
    // Guards the table itself: a misspelled file name would load as a null certificate and test
    // something other than what the row says.
    for (qsizetype i = 0; i < chain.size(); ++i)
        QVERIFY(chain.at(i).isNull() == (names.at(i) == QLatin1String("missing")));
    // The verdict on a chain must not depend on which accepted protocol the session uses.
    QCOMPARE(tlsFloorFault(QSsl::TlsV1_2, chain), fault);
    QCOMPARE(tlsFloorFault(QSsl::TlsV1_3, chain), fault);
}

void TestTlsFloor::sessionProtocol_data()
{
    QTest::addColumn<QSsl::SslProtocol>("protocol");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("TLS 1.2") << QSsl::TlsV1_2 << true;
    QTest::newRow("TLS 1.3") << QSsl::TlsV1_3 << true;
    // TLS 1.0 and 1.1 by value: their names are deprecated.
    QTest::newRow("TLS 1.0") << QSsl::SslProtocol(0) << false;
    QTest::newRow("TLS 1.1") << QSsl::SslProtocol(1) << false;
    QTest::newRow("unknown") << QSsl::UnknownProtocol << false;
}

void TestTlsFloor::sessionProtocol()
{
    QFETCH(QSsl::SslProtocol, protocol);
    QFETCH(bool, accepted);
    // The first chain that chain_data() expects to pass, so a fault here can only come from the
    // protocol.
    const QList<QSslCertificate> chain = chainOf({QStringLiteral("leaf-ec256"), QStringLiteral("root-ec")});
    QCOMPARE(tlsFloorFault(protocol, chain).isEmpty(), accepted);
}

// The hash column is filled only for a hash the floor refuses: leaf-rsa2048, signed with SHA-256,
// has none, while root-rsa-sha1 has "SHA-1".
void TestTlsFloor::strength_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("hash");
    QTest::addColumn<QString>("algorithm");
    QTest::addColumn<int>("bits");
    QTest::addColumn<bool>("selfIssued");

    QTest::newRow("root-ec") << "root-ec" << QString() << "EC" << 256 << true;
    QTest::newRow("leaf-ec384") << "leaf-ec384" << QString() << "EC" << 384 << false;
    QTest::newRow("leaf-rsa2048") << "leaf-rsa2048" << QString() << "RSA" << 2048 << false;
    QTest::newRow("root-rsa-sha1") << "root-rsa-sha1"
                                   << "SHA-1"
                                   << "RSA" << 2048 << true;
    // Ed25519 keys come in one size, so neither an algorithm name nor a bit count is reported and
    // no size rule can apply.
    QTest::newRow("leaf-ed25519") << "leaf-ed25519" << QString() << QString() << 0 << false;
}

void TestTlsFloor::strength()
{
    QFETCH(QString, name);
    QFETCH(QString, hash);
    QFETCH(QString, algorithm);
    QFETCH(int, bits);
    QFETCH(bool, selfIssued);
    const CertificateStrength strength = certificateStrength(certificate(name).toDer());
    // Checked first, so that a failed parse shows up as such and not as a wrong hash or key size.
    QVERIFY(strength.readable);
    QCOMPARE(strength.signatureHash, hash);
    QCOMPARE(strength.keyAlgorithm, algorithm);
    QCOMPARE(strength.keyBits, bits);
    QCOMPARE(strength.selfIssued, selfIssued);
}

void TestTlsFloor::truncatedCertificatesAreNotReadable()
{
    // Every cut of a certificate, and every byte of it flipped, is read
    // within its bounds (AddressSanitizer watches); no cut is readable.
    const QByteArray der = certificate(QStringLiteral("leaf-under-inter-sha1")).toDer();
    // A certificate that failed to load would give an empty array, and both loops below would then
    // pass without testing anything.
    QVERIFY(der.size() > 500);
    QVERIFY(certificateStrength(der).readable);
    // Runs from the empty prefix to one byte short of the whole. The outer DER length announces
    // the full size, so each of these prefixes is too short for it.
    for (qsizetype size = 0; size < der.size(); ++size)
        QVERIFY2(!certificateStrength(der.left(size)).readable, qPrintable(QString::number(size)));
    for (qsizetype at = 0; at < der.size(); ++at) {
        QByteArray changed = der;
        // Inverts all eight bits, so tags and lengths change as well: the leading SEQUENCE tag
        // 0x30 becomes 0xcf.
        changed[at] = char(changed.at(at) ^ 0xff);
        // The result is left unused: a flipped byte inside a name or the signature may well leave
        // the certificate readable. Only the memory access matters here.
        certificateStrength(changed);
    }
}

QTEST_GUILESS_MAIN(TestTlsFloor)
#include "tst_tlsfloor.moc"
