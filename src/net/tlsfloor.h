#ifndef VDI_TLSFLOOR_H
#define VDI_TLSFLOOR_H

#include <QByteArray>
#include <QList>
#include <QSsl>
#include <QString>

class QSslCertificate;
class QSslConfiguration;

// The least a TLS connection of the client must offer, whatever the
// platform's TLS library and its settings would allow (a Windows machine may
// still enable TLS 1.0 and accept SHA-1 and 1024-bit RSA under a private
// root): TLS 1.2 or later, and a server certificate chain in which no
// certificate but the root is signed with SHA-1, MD5 (or MD4, MD2), and no
// certificate holds an RSA key under 2048 bits or an EC key under 256 bits.
// Extra trusted authorities (SSL_CERT_FILE) do not lower it.

// Raises the configuration's protocol to TLS 1.2 or later; a stricter one
// (TLS 1.3) stays.
void applyTlsFloor(QSslConfiguration &configuration);

// What one certificate is signed with and what key it holds, read from its
// DER encoding.
struct CertificateStrength {
    bool readable = false;
    QString signatureHash; // "SHA-1", "MD5", "MD4" or "MD2" when weak, else empty
    QString keyAlgorithm;  // "RSA", "EC" or empty for another algorithm
    int keyBits = 0;       // the RSA modulus's or the EC field's size in bits
    bool selfIssued = false;
    QByteArray issuer; // the issuer's and the subject's names as encoded
    QByteArray subject;
};
CertificateStrength certificateStrength(const QByteArray &der);

// Why an encrypted connection falls below the floor, from the protocol it
// speaks and the server's certificate chain (leaf first, as the TLS library
// hands it over); empty when it does not. A protocol other than TLS 1.2 or
// 1.3 falls below it (the platform may not keep to the protocol asked for).
// What is judged is the path from the leaf through the chain, each
// certificate followed by the one that names its issuer as its subject, up
// to a self-issued one (the root) or to the last issuer the chain holds: a
// certificate sent along off that path is not judged, whatever its order. A
// self-issued certificate's own signature is not judged, its key is. An
// empty chain, or a certificate that cannot be read, falls below it.
QString tlsFloorFault(QSsl::SslProtocol protocol, const QList<QSslCertificate> &chain);

#endif // VDI_TLSFLOOR_H
