// A server certificate's DER as the TLS floor reads it: every input is read
// within its bounds; what is readable names a known weak hash or none, a key
// of a size the input can hold, and reads the same again.

#include "fuzzcheck.h"

#include "net/tlsfloor.h"

#include <QSslCertificate>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size > 16384)
        return 0;
    const QByteArray der = fuzz::bytes(data, size);
    const CertificateStrength strength = certificateStrength(der);
    if (strength.readable) {
        static const QStringList weak = {QString(), QStringLiteral("SHA-1"), QStringLiteral("MD5"),
                                         QStringLiteral("MD4"), QStringLiteral("MD2")};
        FUZZ_CHECK(weak.contains(strength.signatureHash));
        FUZZ_CHECK(strength.keyBits >= 0 && qint64(strength.keyBits) <= qint64(size) * 8);
        FUZZ_CHECK(strength.keyAlgorithm.isEmpty() || strength.keyAlgorithm == QLatin1String("RSA") ||
                   strength.keyAlgorithm == QLatin1String("EC"));
        const CertificateStrength again = certificateStrength(der);
        FUZZ_CHECK(again.signatureHash == strength.signatureHash && again.keyBits == strength.keyBits &&
                   again.selfIssued == strength.selfIssued);
    }
    // As a chain of one from the TLS library: a judgement, never a crash; a
    // certificate the floor cannot read is refused.
    const QSslCertificate certificate(der, QSsl::Der);
    const QString fault = tlsFloorFault(QSsl::TlsV1_2, {certificate});
    if (certificate.isNull() || !certificateStrength(certificate.toDer()).readable)
        FUZZ_CHECK(!fault.isEmpty());
    return 0;
}
