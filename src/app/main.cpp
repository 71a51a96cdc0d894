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
    trustCertificatesFromEnvironment();

    LoginWindow window;
    window.showMaximized();
    return app.exec();
}
