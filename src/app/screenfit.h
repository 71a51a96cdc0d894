#ifndef VDI_SCREENFIT_H
#define VDI_SCREENFIT_H

#include <QObject>
#include <QPointer>
#include <QSize>

class QScreen;
class QWidget;

// Keeps a window's minimum size within its screen: the size wanted, or
// less where the screen's free area (without task bars), less the window's
// frame, is smaller (a laptop screen at 200 % leaves some 800 by 420 pixels).
// A window held taller than its screen would hang below it, its bottom out
// of reach; its pages scroll instead. Follows the window to another screen
// and the screen's free area as it changes.
class ScreenFit : public QObject
{
public:
    static void keepMinimumOnScreen(QWidget *window, QSize wanted);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ScreenFit(QWidget *window, QSize wanted);
    void update();

    QWidget *window;
    QSize wanted;
    QPointer<QScreen> watchedScreen;
};

#endif // VDI_SCREENFIT_H
