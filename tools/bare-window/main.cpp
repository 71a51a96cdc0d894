// bare-window: an empty main window with the client's title, shown the way
// the client shows its own. The start-up benchmark compares the client's
// time to its first frame with this program's.
//
// With --label the window shows its title as one line of text: the least a
// window that draws any text pays (the font set-up). bare-window-linked is
// the same program loading every library the client loads at start, none of
// them used.

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("VDI Client"));
    if (QCoreApplication::arguments().contains(QStringLiteral("--label")))
        window.setCentralWidget(new QLabel(window.windowTitle(), &window));
    window.resize(600, 650);
    window.showMaximized();
    return app.exec();
}
