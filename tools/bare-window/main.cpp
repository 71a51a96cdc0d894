// bare-window: an empty main window with the client's title, shown the way
// the client shows its own. The start-up benchmark compares the client's
// time to its first frame with this program's.

#include <QApplication>
#include <QMainWindow>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("VDI Client"));
    window.resize(600, 650);
    window.showMaximized();
    return app.exec();
}
