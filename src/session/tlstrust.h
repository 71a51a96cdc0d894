#ifndef VDI_TLSTRUST_H
#define VDI_TLSTRUST_H

#include <QString>

// Adds the certificates of a PEM file to the CA certificates of the default
// TLS configuration. Verification itself stays the standard one. Returns the
// number of certificates added (0 when the file is unreadable or holds none).
int trustCertificatesFromFile(const QString &path);

// Honours SSL_CERT_FILE: when it names a readable PEM file, its
// certificates are trusted in addition to the system's.
int trustCertificatesFromEnvironment();

#endif // VDI_TLSTRUST_H
