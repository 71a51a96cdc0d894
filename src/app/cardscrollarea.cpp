#include "app/cardscrollarea.h"

#include "app/pagescrollarea.h"
#include "vms/vmlistbuilder.h"

#include <QApplication>
#include <QEvent>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace {

// The step of the vertical bar that makes one wheel notch (wheelLines steps)
// move half a card of cardHeight pixels; at least one pixel.
int cardScrollStep(int cardHeight, int wheelLines)
{
    return std::max(1, int(std::lround(cardHeight / 2.0 / std::max(1, wheelLines))));
}

} // namespace

CardScrollArea::CardScrollArea(QWidget *parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    styleScrollBarsOnly(this);
    viewport()->setAutoFillBackground(false);
    // Showing or hiding a scroll bar changes the size this area asks for.
    for (QScrollBar *bar : {verticalScrollBar(), horizontalScrollBar()})
        connect(bar, &QScrollBar::rangeChanged, this, [this] { updateGeometry(); });
    // Tab goes from card button to card button, not to the area itself; the
    // button that takes the focus, by whatever way, is scrolled into view.
    setFocusPolicy(Qt::NoFocus);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (now && widget() && widget()->isAncestorOf(now))
            ensureWidgetVisible(now);
    });
}

QSize CardScrollArea::sizeHint() const
{
    if (!widget())
        return QScrollArea::sizeHint();
    // A visible scroll bar takes room from the cards: ask for it as well, so
    // a vertical bar does not bring a horizontal one along (and vice versa).
    QSize hint = widget()->sizeHint();
    if (verticalScrollBar()->isVisible())
        hint.rwidth() += verticalScrollBar()->sizeHint().width();
    if (horizontalScrollBar()->isVisible())
        hint.rheight() += horizontalScrollBar()->sizeHint().height();
    return hint;
}

QSize CardScrollArea::minimumSizeHint() const
{
    // As narrow and as low as the window likes: cards that do not fit
    // scroll, in either direction, instead of being cut off at the edge.
    return QSize(0, 0);
}

bool CardScrollArea::eventFilter(QObject *watched, QEvent *event)
{
    // Cards added or removed change the height this area asks for, and
    // the first card's height sets the wheel step.
    if (watched == widget() && event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        updateScrollStep();
    }
    return QScrollArea::eventFilter(watched, event);
}

void CardScrollArea::wheelEvent(QWheelEvent *event)
{
    // The step follows the cards shown at this moment, whatever order the
    // layout's and the scroll area's own events came in.
    updateScrollStep();
    QScrollArea::wheelEvent(event);
}

void CardScrollArea::updateScrollStep()
{
    if (const QWidget *card = VmListBuilder::firstShownCard(widget()))
        verticalScrollBar()->setSingleStep(cardScrollStep(card->sizeHint().height(), QApplication::wheelScrollLines()));
}
