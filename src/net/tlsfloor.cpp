/*
 * Judges how strong a TLS connection is by reading its certificates' DER bytes directly. A small
 * reader steps through nested elements; above it, helpers name the weak hash a signature uses and
 * measure the public key, and their findings are gathered into one record per certificate. The
 * chain check reads a record for each certificate, then walks from the leaf from issuer to issuer
 * and returns the first fault as text, or an empty string. Raising a configuration's protocol is a
 * separate step for before the connection, while the chain check needs the session's protocol and
 * certificates.
 */
#include "net/tlsfloor.h"

#include <QSslCertificate>
#include <QSslConfiguration>

namespace {

// One DER element inside a bounded span of bytes.
struct Element {
    unsigned char tag = 0;
    // Points into the bytes being read, with nothing copied, so those bytes must outlive the
    // element.
    const unsigned char *content = nullptr;
    qsizetype size = 0;
    const unsigned char *whole = nullptr; // the tag byte
    qsizetype wholeSize = 0;
};

// Reads DER elements one after another from a span; every read stays inside
// it, and a malformed element (a long tag, an indefinite or oversized
// length) stops the reader for good.
class DerReader
{
public:
    DerReader(const unsigned char *data, qsizetype size) : at(data), end(data + size) {}
    // Descends one level: the new reader walks the element's children and has a failure state of
    // its own, so a fault inside does not stop the outer reader.
    explicit DerReader(const Element &element) : DerReader(element.content, element.size) {}

    // Tells an absent optional element from a broken one: calling next() at the end counts as a
    // failure, so callers test this first where an element may be missing.
    bool atEnd() const { return at == end; }
    bool failed() const { return broken; }

    bool next(Element &element)
    {
        // The shortest element is two bytes, a tag and a length. On failure the element may be
        // partly filled, so it must not be used.
        if (broken || end - at < 2)
            return fail();
        const unsigned char *start = at;
        element.tag = at[0];
        if ((element.tag & 0x1f) == 0x1f)
            return fail(); // no tag of a certificate needs more than one byte
        // Below 0x80 the byte is the length itself; otherwise its low seven bits count the length
        // bytes that follow, big-endian. 82 01 0a gives two bytes and a length of 266.
        qsizetype length = at[1];
        at += 2;
        if (length & 0x80) {
            const int count = int(length & 0x7f);
            if (count == 0 || count > 4 || end - at < count)
                return fail();
            length = 0;
            for (int i = 0; i < count; ++i)
                length = (length << 8) | *at++;
        }
        // Compared with the bytes left rather than by adding to the pointer, which could form an
        // address past the span.
        if (length > end - at)
            return fail();
        element.content = at;
        element.size = length;
        element.whole = start;
        element.wholeSize = (at - start) + length;
        at += length;
        return true;
    }

    // The next element, which must carry the tag.
    bool expect(unsigned char tag, Element &element) { return next(element) && (element.tag == tag || fail()); }

private:
    // Returns false so that callers can leave with it in one statement. A wrong tag in expect()
    // ends here too, so the reader is then finished even though the element was well formed.
    bool fail()
    {
        broken = true;
        return false;
    }

    const unsigned char *at;
    const unsigned char *end;
    bool broken = false;
};

constexpr unsigned char sequenceTag = 0x30;
constexpr unsigned char oidTag = 0x06;
constexpr unsigned char bitStringTag = 0x03;
constexpr unsigned char integerTag = 0x02;
constexpr unsigned char versionTag = 0xa0; // [0] EXPLICIT, the certificate's version
// The same byte as versionTag: a context tag has a meaning only within the SEQUENCE that holds it.
constexpr unsigned char pssHashTag = 0xa0; // [0] EXPLICIT, RSASSA-PSS's hash algorithm

// An object identifier in dotted form ("1.2.840.113549.1.1.11").
QString dottedOid(const Element &oid)
{
    QString text;
    quint64 value = 0;
    bool first = true;
    for (qsizetype i = 0; i < oid.size; ++i) {
        const unsigned char byte = oid.content[i];
        // Checked before the shift: a value of at most 2^56 moved up seven bits still fits in 64.
        if (value > (quint64(1) << 56))
            return QString(); // no arc of a known name is this long
        // Each byte carries seven bits, and a set high bit says the arc goes on: 86 48 is 6 * 128
        // + 72 = 840.
        value = (value << 7) | (byte & 0x7f);
        if (byte & 0x80)
            continue;
        if (first) {
            // The first number packs two arcs as top * 40 + second, where top is at most 2. 0x2a
            // is 42 and gives "1.2"; 0x55 is 85 and gives "2.5".
            const quint64 top = value < 40 ? 0 : value < 80 ? 1 : 2;
            text = QString::number(top) + QLatin1Char('.') + QString::number(value - top * 40);
            first = false;
        } else {
            text += QLatin1Char('.') + QString::number(value);
        }
        value = 0;
    }
    return text;
}

// The weak hash a signature algorithm names, if any.
QString weakHashOfHashOid(const QString &oid)
{
    if (oid == QLatin1String("1.3.14.3.2.26"))
        return QStringLiteral("SHA-1");
    if (oid == QLatin1String("1.2.840.113549.2.5"))
        return QStringLiteral("MD5");
    if (oid == QLatin1String("1.2.840.113549.2.4"))
        return QStringLiteral("MD4");
    if (oid == QLatin1String("1.2.840.113549.2.2"))
        return QStringLiteral("MD2");
    return QString();
}

// False when the algorithm identifier cannot be read.
bool weakSignatureHash(const Element &algorithm, QString &weak)
{
    // The algorithm identifier's content is the OID followed by optional parameters. For an OID
    // found neither in the table nor as RSASSA-PSS, weak stays as the caller passed it.
    DerReader reader(algorithm);
    Element oid;
    if (!reader.expect(oidTag, oid))
        return false;
    const QString name = dottedOid(oid);
    struct Known {
        const char *oid;
        const char *hash;
    };
    static const Known known[] = {
        {"1.2.840.113549.1.1.5", "SHA-1"}, // sha1WithRSAEncryption
        {"1.3.14.3.2.29", "SHA-1"},        // sha1WithRSASignature (OIW)
        {"1.2.840.10045.4.1", "SHA-1"},    // ecdsa-with-SHA1
        {"1.2.840.10040.4.3", "SHA-1"},    // dsa-with-sha1
        {"1.3.14.3.2.27", "SHA-1"},        // dsaWithSHA1 (OIW)
        {"1.2.840.113549.1.1.4", "MD5"},   // md5WithRSAEncryption
        {"1.3.14.3.2.3", "MD5"},           // md5WithRSA (OIW)
        {"1.2.840.113549.1.1.3", "MD4"},   // md4WithRSAEncryption
        {"1.2.840.113549.1.1.2", "MD2"},   // md2WithRSAEncryption
    };
    for (const Known &entry : known) {
        if (name == QLatin1String(entry.oid)) {
            weak = QString::fromLatin1(entry.hash);
            return true;
        }
    }
    if (name == QLatin1String("1.2.840.113549.1.1.10")) {
        // RSASSA-PSS: its parameters name the hash, SHA-1 when they leave it out.
        weak = QStringLiteral("SHA-1");
        Element parameters;
        // Missing parameters leave the SHA-1 default and count as readable. A malformed element
        // sets failed(), which makes the whole certificate unreadable.
        if (reader.atEnd() || !reader.next(parameters) || parameters.tag != sequenceTag)
            return !reader.failed();
        DerReader fields(parameters);
        Element field;
        // The hash is the first of the optional fields, so a first field with another tag means
        // the hash was left out and SHA-1 stands.
        if (fields.atEnd() || !fields.next(field) || field.tag != pssHashTag)
            return !fields.failed();
        // An EXPLICIT tag wraps a complete element, so it takes two more levels to reach the OID:
        // the algorithm's SEQUENCE, then its content.
        DerReader hashField(field);
        Element hashAlgorithm;
        Element hashOid;
        if (!hashField.expect(sequenceTag, hashAlgorithm))
            return false;
        DerReader hashReader(hashAlgorithm);
        if (!hashReader.expect(oidTag, hashOid))
            return false;
        // Replaces the default: a named SHA-256 clears weak, a named SHA-1 sets it again.
        weak = weakHashOfHashOid(dottedOid(hashOid));
    }
    return true;
}

// The bits of a big-endian unsigned integer's value.
int bitLength(const unsigned char *data, qsizetype size)
{
    // DER puts a zero byte before a positive integer whose top bit is set. A 2048-bit modulus
    // takes 257 bytes: one is skipped, 255 whole bytes give 2040 bits and the leading byte 8 more.
    // Counting bytes alone would give 2056.
    qsizetype at = 0;
    while (at < size && data[at] == 0)
        ++at;
    if (at == size)
        return 0;
    int top = 0;
    for (unsigned char byte = data[at]; byte; byte >>= 1)
        ++top;
    return int((size - at - 1) * 8) + top;
}

// False when the subject public key info cannot be read.
bool readKey(const Element &info, CertificateStrength &strength)
{
    DerReader reader(info);
    Element algorithm;
    Element key;
    // A BIT STRING's first byte counts the unused bits at its end. The keys read here fill whole
    // bytes, so anything but zero is refused.
    if (!reader.expect(sequenceTag, algorithm) || !reader.expect(bitStringTag, key) || key.size < 1 ||
        key.content[0] != 0)
        return false;
    DerReader algorithmReader(algorithm);
    Element oid;
    if (!algorithmReader.expect(oidTag, oid))
        return false;
    const QString name = dottedOid(oid);
    const unsigned char *bits = key.content + 1;
    const qsizetype bitsSize = key.size - 1;
    // Both RSA identifiers, the general one and the one limited to PSS, hold the same key
    // structure.
    if (name == QLatin1String("1.2.840.113549.1.1.1") || name == QLatin1String("1.2.840.113549.1.1.10")) {
        // RSAPublicKey: SEQUENCE { modulus INTEGER, publicExponent INTEGER }
        DerReader keyReader(bits, bitsSize);
        Element sequence;
        Element modulus;
        if (!keyReader.expect(sequenceTag, sequence))
            return false;
        DerReader numbers(sequence);
        if (!numbers.expect(integerTag, modulus))
            return false;
        strength.keyAlgorithm = QStringLiteral("RSA");
        strength.keyBits = bitLength(modulus.content, modulus.size);
        return true;
    }
    if (name == QLatin1String("1.2.840.10045.2.1")) {
        // An EC point: 04 || X || Y, or 02/03 || X; the field is X's size.
        if (bitsSize < 1)
            return false;
        // Counted in whole bytes: a P-256 point of 65 bytes, or 33 compressed, gives 32 and so 256
        // bits, while P-521 comes out as 528. The curve's own identifier is not consulted.
        const qsizetype field = bits[0] == 0x04 ? (bitsSize - 1) / 2 : bitsSize - 1;
        strength.keyAlgorithm = QStringLiteral("EC");
        strength.keyBits = int(field * 8);
        return true;
    }
    // Another algorithm (EdDSA, DSA, ...): the floor names no size for it.
    return true;
}

QString describe(int index, int count, const QString &what)
{
    // Index 0 is the leaf; the others count from one, so index 1 in a chain of three is
    // "certificate 2 of 3".
    const QString which = index == 0 ? QStringLiteral("the server's certificate")
                                     : QStringLiteral("certificate %1 of %2").arg(index + 1).arg(count);
    return which + QLatin1String(": ") + what;
}

} // namespace

void applyTlsFloor(QSslConfiguration &configuration)
{
    switch (configuration.protocol()) {
    case QSsl::TlsV1_2:
    case QSsl::TlsV1_2OrLater:
    case QSsl::TlsV1_3:
    case QSsl::TlsV1_3OrLater:
        return;
    // Everything not listed above is replaced, AnyProtocol and SecureProtocols included.
    default:
        configuration.setProtocol(QSsl::TlsV1_2OrLater);
    }
}

CertificateStrength certificateStrength(const QByteArray &der)
{
    // Starts unreadable, and each early return leaves it so. Other fields may already be filled by
    // then, so callers must test readable first.
    CertificateStrength strength;
    DerReader top(reinterpret_cast<const unsigned char *>(der.constData()), der.size());
    Element certificate;
    if (!top.expect(sequenceTag, certificate))
        return strength;
    // Certificate: SEQUENCE { tbsCertificate, signatureAlgorithm, signatureValue }
    DerReader parts(certificate);
    Element tbs;
    Element signatureAlgorithm;
    if (!parts.expect(sequenceTag, tbs) || !parts.expect(sequenceTag, signatureAlgorithm))
        return strength;
    // tbsCertificate: [0] version, serialNumber, signature, issuer, validity,
    // subject, subjectPublicKeyInfo, ...
    DerReader fields(tbs);
    Element field;
    if (!fields.next(field))
        return strength;
    // The version is optional: when it is absent, the first field is already the serial number.
    if (field.tag == versionTag && !fields.next(field))
        return strength;
    // Read only to step over it; the hash comes from the signatureAlgorithm outside the signed
    // part.
    Element innerAlgorithm;
    Element issuer;
    Element validity;
    Element subject;
    Element key;
    if (field.tag != integerTag || !fields.expect(sequenceTag, innerAlgorithm) || !fields.expect(sequenceTag, issuer) ||
        !fields.expect(sequenceTag, validity) || !fields.expect(sequenceTag, subject) ||
        !fields.expect(sequenceTag, key))
        return strength;
    if (!weakSignatureHash(signatureAlgorithm, strength.signatureHash) || !readKey(key, strength))
        return strength;
    // Copies the names with tag and length, so the record does not depend on der. Names match only
    // when their encodings are equal byte for byte.
    strength.issuer = QByteArray(reinterpret_cast<const char *>(issuer.whole), issuer.wholeSize);
    strength.subject = QByteArray(reinterpret_cast<const char *>(subject.whole), subject.wholeSize);
    strength.selfIssued = strength.issuer == strength.subject;
    strength.readable = true;
    return strength;
}

QString tlsFloorFault(QSsl::SslProtocol protocol, const QList<QSslCertificate> &chain)
{
    if (protocol != QSsl::TlsV1_2 && protocol != QSsl::TlsV1_3) {
        // TLS 1.0 and 1.1 by value: their names are deprecated.
        const int value = int(protocol);
        const QString name = value == 0   ? QStringLiteral("TLS 1.0")
                             : value == 1 ? QStringLiteral("TLS 1.1")
                                          : QStringLiteral("protocol %1").arg(value);
        return QStringLiteral("the connection speaks %1").arg(name);
    }
    if (chain.isEmpty())
        return QStringLiteral("no certificate");
    const int count = int(chain.size());
    QList<CertificateStrength> strengths;
    // Each certificate is read before the walk starts, since any of them may prove to be the next
    // issuer.
    for (int i = 0; i < count; ++i) {
        strengths.append(certificateStrength(chain.at(i).toDer()));
        if (!strengths.last().readable)
            return describe(i, count, QStringLiteral("not readable"));
    }
    QList<bool> used(count, false);
    // With leaf, intermediate, unrelated and root in that order, i goes 0, 1, 3 and then -1, and
    // the unrelated one is passed over. Marking visited entries ends the walk when two
    // certificates name each other as issuer.
    for (int i = 0; i >= 0;) {
        used[i] = true;
        const CertificateStrength &strength = strengths.at(i);
        if (!strength.selfIssued && !strength.signatureHash.isEmpty())
            return describe(i, count, QStringLiteral("signed with %1").arg(strength.signatureHash));
        if (strength.keyAlgorithm == QLatin1String("RSA") && strength.keyBits < 2048)
            return describe(i, count, QStringLiteral("an RSA key of %1 bits").arg(strength.keyBits));
        if (strength.keyAlgorithm == QLatin1String("EC") && strength.keyBits < 256)
            return describe(i, count, QStringLiteral("an EC key of %1 bits").arg(strength.keyBits));
        // Stays -1, which ends the walk, for a self-issued certificate or when no unvisited one
        // bears the issuer's name. With several matches the first in the chain is taken.
        int next = -1;
        for (int j = 0; j < count && !strength.selfIssued; ++j) {
            if (!used.at(j) && strengths.at(j).subject == strength.issuer) {
                next = j;
                break;
            }
        }
        i = next;
    }
    return QString();
}
