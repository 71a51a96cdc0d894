/*
 * Builds a small certificate chain in memory with OpenSSL: a self-signed CA, optionally an
 * intermediate, and a server certificate for localhost. The public functions obtain the CA key and
 * certificate first, then hand the identity to withServerCertificate, which creates the server key
 * and has makeCertificate sign the rest. The identity is moved through these steps and owns what
 * it carries. A step that fails returns an empty result, so callers test one identity at the end
 * instead of each stage. The only state kept between calls is the shared CA, guarded by a mutex.
 */
#include "certificates.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <mutex>
#include <string>
#include <utility>

namespace vdimock {

namespace {

// A verifier whose clock runs up to an hour behind this machine's still finds the certificate
// valid.
constexpr long validityBeforeNow = 60L * 60;          // one hour
constexpr long validityAfterNow = 30L * 24 * 60 * 60; // thirty days

KeyPtr makeKey()
{
    // What EVP_EC_gen() does, without its cast that drops the name's const.
    char curve[] = "P-256";
    return KeyPtr(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", curve));
}

// The size must stay a std::size_t: EVP_PKEY_Q_keygen is variadic and reads exactly that type for
// RSA, so passing a plain int would be undefined.
KeyPtr makeRsaKey(std::size_t bits)
{
    char type[] = "RSA";
    return KeyPtr(EVP_PKEY_Q_keygen(nullptr, nullptr, type, bits));
}

bool setRandomSerial(X509 *certificate)
{
    BIGNUM *serial = BN_new();
    if (!serial)
        return false;
    // The number is written straight into the serial field the certificate owns, so only the
    // temporary BIGNUM needs freeing, on success and failure alike.
    bool ok = BN_rand(serial, 64, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1 &&
              BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(certificate)) != nullptr;
    BN_free(serial);
    return ok;
}

bool addExtension(X509 *certificate, X509V3_CTX *context, int nid, const char *value)
{
    X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, context, nid, value);
    if (!extension)
        return false;
    // X509_add_ext appends a copy (-1 means at the end), so the local extension is freed whether
    // or not it succeeds.
    const bool ok = X509_add_ext(certificate, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return ok;
}

// Wine's certificate chain check joins an ECDSA signature's r and s without
// padding them to the curve's width, so a signature whose r or s happens to
// be shorter (about one in 128) is taken for a bad one and the handshake
// fails. Windows itself pads them. The mock signs again until both halves
// are full width, which costs nothing on any platform.
constexpr int maxSignAttempts = 64;

bool signatureHasFullWidthHalves(const X509 *certificate)
{
    const ASN1_BIT_STRING *signature = nullptr;
    const X509_ALGOR *algorithm = nullptr;
    X509_get0_signature(&signature, &algorithm, certificate);
    if (!signature)
        return false;
    // d2i_ECDSA_SIG advances the pointer it is given, so it gets a local copy and the
    // certificate's own data pointer stays put.
    const unsigned char *der = signature->data;
    ECDSA_SIG *ecdsa = d2i_ECDSA_SIG(nullptr, &der, signature->length);
    if (!ecdsa)
        return false;
    const BIGNUM *r = nullptr;
    const BIGNUM *s = nullptr;
    ECDSA_SIG_get0(ecdsa, &r, &s);
    constexpr int halfWidth = 32; // P-256
    // BN_num_bytes leaves out leading zero bytes: an r below 2^248 counts 31 bytes or fewer and
    // fails the test. Both numbers belong to ecdsa, so they are measured before it is freed.
    const bool full = BN_num_bytes(r) == halfWidth && BN_num_bytes(s) == halfWidth;
    ECDSA_SIG_free(ecdsa);
    return full;
}

struct Extension {
    int nid;
    const char *value;
};

// Issuer null: a self-signed certificate.
CertificatePtr makeCertificate(EVP_PKEY *key, const char *commonName, X509 *issuer, EVP_PKEY *issuerKey,
                               const Extension *extensions, int extensionCount, const EVP_MD *digest = EVP_sha256())
{
    CertificatePtr certificate(X509_new());
    if (!certificate)
        return {};
    X509 *x = certificate.get();
    // X.509 versions count from zero, so 2 means version 3, the one that allows extensions.
    if (X509_set_version(x, 2) != 1 || !setRandomSerial(x))
        return {};
    if (!X509_gmtime_adj(X509_getm_notBefore(x), -validityBeforeNow) ||
        !X509_gmtime_adj(X509_getm_notAfter(x), validityAfterNow))
        return {};
    if (X509_set_pubkey(x, key) != 1)
        return {};
    // This is the certificate's own name object, so the entries added below change the certificate
    // directly. They must be in place before a self-signed certificate copies the name as its
    // issuer.
    X509_NAME *name = X509_get_subject_name(x);
    const auto *organisation = reinterpret_cast<const unsigned char *>("VDI mock server");
    const auto *common = reinterpret_cast<const unsigned char *>(commonName);
    if (X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, organisation, -1, -1, 0) != 1 ||
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, common, -1, -1, 0) != 1)
        return {};
    if (X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer) : name) != 1)
        return {};

    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The extension values are worked out from these certificates: "hash" digests the subject's
    // public key, so the key must already be set, and "keyid:always" copies the issuer's subject
    // key identifier, so every issuer needs that extension.
    X509V3_set_ctx(&context, issuer ? issuer : x, x, nullptr, nullptr, 0);
    for (int i = 0; i < extensionCount; ++i) {
        if (!addExtension(x, &context, extensions[i].nid, extensions[i].value))
            return {};
    }
    // Signing comes last because the signature covers all the fields above. Each ECDSA signature
    // uses a fresh random nonce, so another attempt gives other halves; an RSA signature is
    // accepted at the first attempt.
    for (int attempt = 0; attempt < maxSignAttempts; ++attempt) {
        if (X509_sign(x, issuerKey ? issuerKey : key, digest) <= 0)
            return {};
        const EVP_PKEY *signer = issuerKey ? issuerKey : key;
        if (EVP_PKEY_get_base_id(signer) != EVP_PKEY_EC || signatureHasFullWidthHalves(x))
            return certificate;
    }
    return {};
}

// A CA certificate with a name of its own: a verifier that looks issuers up
// by name (Windows does) never takes another server's CA for this one.
CertificatePtr makeCaCertificate(EVP_PKEY *caKey)
{
    static const Extension caExtensions[] = {
        {NID_basic_constraints, "critical,CA:TRUE"},
        {NID_key_usage, "critical,keyCertSign,cRLSign"},
        {NID_subject_key_identifier, "hash"},
    };
    unsigned char tag[6] = {};
    if (RAND_bytes(tag, int(sizeof tag)) != 1)
        return {};
    std::string caName = "VDI mock CA ";
    // Each byte gives two hex digits, high half first: 0x3f becomes "3f". Six bytes add twelve
    // characters to the name.
    for (const unsigned char byte : tag) {
        caName += "0123456789abcdef"[byte >> 4];
        caName += "0123456789abcdef"[byte & 15];
    }
    return makeCertificate(caKey, caName.c_str(), nullptr, nullptr, caExtensions,
                           int(sizeof caExtensions / sizeof caExtensions[0]));
}

// Completes an identity whose CA is set: a fresh server key and certificate.
TlsIdentity withServerCertificate(TlsIdentity identity, WeakCertificate weakness = WeakCertificate::None)
{
    const bool rsa = weakness == WeakCertificate::Rsa1024Key;
    identity.serverKey = rsa ? makeRsaKey(1024) : makeKey();
    // Also catches a CA certificate that create() failed to make, since it passes the result on
    // unchecked.
    if (!identity.caKey || !identity.caCertificate || !identity.serverKey)
        return {};
    static const Extension serverExtensions[] = {
        {NID_basic_constraints, "critical,CA:FALSE"},
        {NID_key_usage, "critical,digitalSignature,keyAgreement"},
        {NID_ext_key_usage, "serverAuth"},
        {NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1"},
        {NID_subject_key_identifier, "hash"},
        {NID_authority_key_identifier, "keyid:always"},
    };
    static const Extension rsaServerExtensions[] = {
        {NID_basic_constraints, "critical,CA:FALSE"},
        {NID_key_usage, "critical,digitalSignature,keyEncipherment"},
        {NID_ext_key_usage, "serverAuth"},
        {NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1"},
        {NID_subject_key_identifier, "hash"},
        {NID_authority_key_identifier, "keyid:always"},
    };
    // SHA-1 is signed by an RSA intermediate the CA signs with SHA-256: a
    // verifier may know no ECDSA with SHA-1 (Wine's does not) but RSA with it.
    X509 *issuer = identity.caCertificate.get();
    EVP_PKEY *issuerKey = identity.caKey.get();
    const EVP_MD *digest = EVP_sha256();
    // An identity issued again may still carry an intermediate from an earlier weakness; it must
    // not accompany a certificate the CA signs directly.
    identity.intermediateKey.reset();
    identity.intermediateCertificate.reset();
    if (weakness == WeakCertificate::Sha1Signature) {
        static const Extension intermediateExtensions[] = {
            {NID_basic_constraints, "critical,CA:TRUE,pathlen:0"},
            {NID_key_usage, "critical,keyCertSign,cRLSign"},
            {NID_subject_key_identifier, "hash"},
            {NID_authority_key_identifier, "keyid:always"},
        };
        identity.intermediateKey = makeRsaKey(2048);
        if (!identity.intermediateKey)
            return {};
        identity.intermediateCertificate = makeCertificate(
            identity.intermediateKey.get(), "VDI mock intermediate", issuer, issuerKey, intermediateExtensions,
            int(sizeof intermediateExtensions / sizeof intermediateExtensions[0]));
        if (!identity.intermediateCertificate)
            return {};
        // From here the intermediate signs in place of the CA. These are borrowed pointers;
        // identity keeps the objects alive until the server certificate is signed.
        issuer = identity.intermediateCertificate.get();
        issuerKey = identity.intermediateKey.get();
        digest = EVP_sha1();
    }
    identity.serverCertificate =
        rsa ? makeCertificate(identity.serverKey.get(), "localhost", issuer, issuerKey, rsaServerExtensions,
                              int(sizeof rsaServerExtensions / sizeof rsaServerExtensions[0]), digest)
            : makeCertificate(identity.serverKey.get(), "localhost", issuer, issuerKey, serverExtensions,
                              int(sizeof serverExtensions / sizeof serverExtensions[0]), digest);
    if (!identity.serverCertificate)
        return {};
    return identity;
}

} // namespace

TlsIdentity TlsIdentity::create()
{
    TlsIdentity identity;
    identity.caKey = makeKey();
    if (!identity.caKey)
        return {};
    identity.caCertificate = makeCaCertificate(identity.caKey.get());
    return withServerCertificate(std::move(identity));
}

TlsIdentity TlsIdentity::createWithSharedCa()
{
    static std::mutex mutex;
    static KeyPtr sharedKey;
    static CertificatePtr sharedCertificate;
    TlsIdentity identity;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!sharedKey || !sharedCertificate) {
            sharedKey = makeKey();
            sharedCertificate = sharedKey ? makeCaCertificate(sharedKey.get()) : CertificatePtr();
            if (!sharedCertificate)
                return {};
        }
        // Each identity frees its key and certificate when destroyed, so it takes a reference of
        // its own; without it, the first one destroyed would release the shared CA under the
        // others.
        if (EVP_PKEY_up_ref(sharedKey.get()) != 1)
            return {};
        identity.caKey.reset(sharedKey.get());
        if (X509_up_ref(sharedCertificate.get()) != 1)
            return {};
        identity.caCertificate.reset(sharedCertificate.get());
    }
    return withServerCertificate(std::move(identity));
}

// Takes the identity by value, so the caller gives up its own. The CA pair is carried over, and a
// client that trusts that CA needs no new root.
TlsIdentity TlsIdentity::reissued(TlsIdentity identity, WeakCertificate weakness)
{
    identity.serverCertificate.reset();
    identity.serverKey.reset();
    return withServerCertificate(std::move(identity), weakness);
}

std::string TlsIdentity::caCertificatePem() const
{
    if (!caCertificate)
        return {};
    BIO *bio = BIO_new(BIO_s_mem());
    if (!bio)
        return {};
    std::string pem;
    if (PEM_write_bio_X509(bio, caCertificate.get()) == 1) {
        char *data = nullptr;
        // The data still belongs to the BIO and has no terminating null, so it is copied by length
        // before BIO_free.
        const long size = BIO_get_mem_data(bio, &data);
        if (size > 0 && data)
            pem.assign(data, std::size_t(size));
    }
    BIO_free(bio);
    return pem;
}

} // namespace vdimock
