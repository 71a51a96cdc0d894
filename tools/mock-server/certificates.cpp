#include "certificates.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

namespace vdimock {

namespace {

constexpr long validityBeforeNow = 60L * 60;          // one hour
constexpr long validityAfterNow = 30L * 24 * 60 * 60; // thirty days

KeyPtr makeKey()
{
    return KeyPtr(EVP_EC_gen("P-256"));
}

bool setRandomSerial(X509 *certificate)
{
    BIGNUM *serial = BN_new();
    if (!serial)
        return false;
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
    const bool ok = X509_add_ext(certificate, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return ok;
}

struct Extension {
    int nid;
    const char *value;
};

// Issuer null: a self-signed certificate.
CertificatePtr makeCertificate(EVP_PKEY *key, const char *commonName, X509 *issuer, EVP_PKEY *issuerKey,
                               const Extension *extensions, int extensionCount)
{
    CertificatePtr certificate(X509_new());
    if (!certificate)
        return {};
    X509 *x = certificate.get();
    if (X509_set_version(x, 2) != 1 || !setRandomSerial(x))
        return {};
    if (!X509_gmtime_adj(X509_getm_notBefore(x), -validityBeforeNow) ||
        !X509_gmtime_adj(X509_getm_notAfter(x), validityAfterNow))
        return {};
    if (X509_set_pubkey(x, key) != 1)
        return {};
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
    X509V3_set_ctx(&context, issuer ? issuer : x, x, nullptr, nullptr, 0);
    for (int i = 0; i < extensionCount; ++i) {
        if (!addExtension(x, &context, extensions[i].nid, extensions[i].value))
            return {};
    }
    if (X509_sign(x, issuerKey ? issuerKey : key, EVP_sha256()) <= 0)
        return {};
    return certificate;
}

} // namespace

TlsIdentity TlsIdentity::create()
{
    TlsIdentity identity;
    identity.caKey = makeKey();
    identity.serverKey = makeKey();
    if (!identity.caKey || !identity.serverKey)
        return {};

    static const Extension caExtensions[] = {
        {NID_basic_constraints, "critical,CA:TRUE"},
        {NID_key_usage, "critical,keyCertSign,cRLSign"},
        {NID_subject_key_identifier, "hash"},
    };
    identity.caCertificate = makeCertificate(identity.caKey.get(), "VDI mock CA", nullptr, nullptr, caExtensions,
                                             int(sizeof caExtensions / sizeof caExtensions[0]));
    if (!identity.caCertificate)
        return {};

    static const Extension serverExtensions[] = {
        {NID_basic_constraints, "critical,CA:FALSE"},
        {NID_key_usage, "critical,digitalSignature,keyAgreement"},
        {NID_ext_key_usage, "serverAuth"},
        {NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1"},
        {NID_subject_key_identifier, "hash"},
        {NID_authority_key_identifier, "keyid:always"},
    };
    identity.serverCertificate =
        makeCertificate(identity.serverKey.get(), "localhost", identity.caCertificate.get(), identity.caKey.get(),
                        serverExtensions, int(sizeof serverExtensions / sizeof serverExtensions[0]));
    if (!identity.serverCertificate)
        return {};
    return identity;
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
        const long size = BIO_get_mem_data(bio, &data);
        if (size > 0 && data)
            pem.assign(data, std::size_t(size));
    }
    BIO_free(bio);
    return pem;
}

} // namespace vdimock
