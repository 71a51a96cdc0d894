#include "session/tlstrust.h"

#include "app/logging.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>

int trustCertificatesFromFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QList<QSslCertificate> certificates = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
    if (certificates.isEmpty())
        return 0;

    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    QList<QSslCertificate> trusted = configuration.caCertificates();
    trusted += certificates;
    configuration.setCaCertificates(trusted);
    QSslConfiguration::setDefaultConfiguration(configuration);
    return int(certificates.size());
}

int trustCertificatesFromEnvironment()
{
    const QString path = qEnvironmentVariable("SSL_CERT_FILE");
    if (path.isEmpty())
        return 0;
    const int added = trustCertificatesFromFile(path);
    qCDebug(lcVdi) << "trustCertificatesFromEnvironment: certificates added =" << added;
    return added;
}
