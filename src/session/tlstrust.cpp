#include "session/tlstrust.h"

#include "app/logging.h"

#include <QEvent>
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>
#include <QWidget>
#include <QWindow>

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
    // The file last read; the same file is not read twice.
    static QString readPath;
    const QString path = qEnvironmentVariable("SSL_CERT_FILE");
    if (path.isEmpty() || path == readPath)
        return 0;
    readPath = path;
    const int added = trustCertificatesFromFile(path);
    qCDebug(lcSession) << "trustCertificatesFromEnvironment: certificates added =" << added;
    return added;
}

namespace {

// Waits for the first exposure of a window; the window paints and shows
// that frame while handling it, and the file is read on the next turn of
// the event loop.
class FirstFrameWatcher : public QObject
{
public:
    explicit FirstFrameWatcher(QWindow *window) : QObject(window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Expose && static_cast<QWindow *>(watched)->isExposed()) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, this, [this] {
                trustCertificatesFromEnvironment();
                deleteLater();
            });
        }
        return false;
    }
};

} // namespace

void trustCertificatesFromEnvironmentAfterFirstFrame(QWidget *window)
{
    QWindow *handle = window ? window->windowHandle() : nullptr;
    if (!handle || !window->isVisible()) {
        trustCertificatesFromEnvironment();
        return;
    }
    new FirstFrameWatcher(handle);
}
