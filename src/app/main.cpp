#include "app/loginwindow.h"
#include "session/tlstrust.h"

#include <QApplication>
#include <QDir>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QDir::setCurrent(QCoreApplication::applicationDirPath());
    trustCertificatesFromEnvironment();

    LoginWindow window;
    window.showMaximized();
    return app.exec();
}
