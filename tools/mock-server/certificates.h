#ifndef VDIMOCK_CERTIFICATES_H
#define VDIMOCK_CERTIFICATES_H

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

namespace vdimock {

struct KeyDeleter {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct CertificateDeleter {
    void operator()(X509 *certificate) const { X509_free(certificate); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using CertificatePtr = std::unique_ptr<X509, CertificateDeleter>;

// A throwaway certificate authority and the server certificate it signed,
// made in memory for one run (EC P-256 keys, SHA-256 signatures). The CA
// carries basicConstraints CA:TRUE and keyUsage keyCertSign; the server
// certificate names DNS localhost and IP 127.0.0.1, is for serverAuth and is
// valid from an hour ago for 30 days. Nothing of it is ever stored except
// the CA certificate, when asked for.
// A server certificate below a careful client's floor, under the same CA.
enum class WeakCertificate {
    None,
    Sha1Signature, // signed with SHA-1 (RSA) by an intermediate the CA signed
    Rsa1024Key,    // it holds a 1024-bit RSA key (signed with SHA-256)
};

struct TlsIdentity {
    KeyPtr caKey;
    CertificatePtr caCertificate;
    KeyPtr serverKey;
    CertificatePtr serverCertificate;
    // Only for a certificate the CA does not sign itself; the server sends it.
    KeyPtr intermediateKey;
    CertificatePtr intermediateCertificate;

    // Empty on failure.
    static TlsIdentity create();
    // The same, but signed by one CA shared by every identity of this
    // process made so: for a verifier that reads its trusted roots once per
    // process (Windows under Wine), where one CA trusted at the start must
    // serve every server that follows.
    static TlsIdentity createWithSharedCa();
    // The same CA with a fresh server key and certificate of that weakness;
    // empty on failure.
    static TlsIdentity reissued(TlsIdentity identity, WeakCertificate weakness);
    bool isValid() const { return caCertificate && serverCertificate && serverKey; }
    std::string caCertificatePem() const;
};

} // namespace vdimock

#endif // VDIMOCK_CERTIFICATES_H
