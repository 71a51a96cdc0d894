/*
 * Keeps a window's minimum size at the wanted one or at what its screen has room for, whichever is
 * smaller, working it out anew when the window is shown, moved or changes screen, or the screen's
 * available area changes.
 */
#include "app/screenfit.h"

#include <QEvent>
#include <QScreen>
#include <QWidget>

ScreenFit::ScreenFit(QWidget *window, QSize wanted) : QObject(window), window(window), wanted(wanted)
{
    setObjectName(QStringLiteral("screenFit"));
    window->installEventFilter(this);
}

void ScreenFit::keepMinimumOnScreen(QWidget *window, QSize wanted)
{
    window->setMinimumSize(wanted);
    auto *fit = new ScreenFit(window, wanted);
    fit->update();
}

bool ScreenFit::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == window) {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::ScreenChangeInternal:
        case QEvent::Move: // the frame is known once the window is placed
            update();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void ScreenFit::update()
{
    QScreen *screen = window->screen();
    if (!screen)
        return;
    // Only the current screen stays connected; the old connection goes first.
    if (screen != watchedScreen) {
        if (watchedScreen)
            disconnect(watchedScreen, nullptr, this, nullptr);
        watchedScreen = screen;
        connect(screen, &QScreen::availableGeometryChanged, this, [this] { update(); });
    }
    const QSize frame = window->frameGeometry().size() - window->geometry().size();
    // With 800 by 540 available and a 30-pixel title bar, 510 remain in height, so 480 by 560
    // becomes 480 by 510. A frame larger than the screen gives 0, not a negative size.
    const QSize room = (screen->availableGeometry().size() - frame).expandedTo(QSize(0, 0));
    const QSize minimum = wanted.boundedTo(room);
    if (window->minimumSize() != minimum)
        window->setMinimumSize(minimum);
}
