#include "app/loginwindow.h"
#include "session/tlstrust.h"

#include <QApplication>
#include <QDir>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral(VDI_VERSION));
    // Ties the windows to the desktop entry (and its icon) on Wayland and X11.
    QGuiApplication::setDesktopFileName(QStringLiteral(VDI_APP_ID));
    QDir::setCurrent(QCoreApplication::applicationDirPath());

    LoginWindow window;
    window.showMaximized();
    // The extra certificates are read once the first frame is on screen;
    // the health check, the first request, reads them first if it comes
    // sooner.
    trustCertificatesFromEnvironmentAfterFirstFrame(&window);
    return app.exec();
}
