#ifndef VDI_TLSTRUST_H
#define VDI_TLSTRUST_H

#include <QString>

class QWidget;

// Adds the certificates of a PEM file to the CA certificates of the default
// TLS configuration. Verification itself stays the standard one. Returns the
// number of certificates added (0 when the file is unreadable or holds none).
int trustCertificatesFromFile(const QString &path);

// Honours SSL_CERT_FILE: when it names a readable PEM file, its
// certificates are trusted in addition to the system's. A file is read once;
// later calls for the same file do nothing and return 0, so every sender may
// call it before its first request.
int trustCertificatesFromEnvironment();

// Reads SSL_CERT_FILE once the window has shown its first frame, so parsing
// a large bundle does not hold the window back. A request sent earlier reads
// it first (see above).
void trustCertificatesFromEnvironmentAfterFirstFrame(QWidget *window);

#endif // VDI_TLSTRUST_H
