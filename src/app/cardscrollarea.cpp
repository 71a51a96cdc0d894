#include "cardscrollarea.h"

#include "app/styles.h"

#include <QEvent>
#include <QScrollBar>

CardScrollArea::CardScrollArea(QWidget *parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setStyleSheet(QLatin1String(Styles::cardScroll));
    viewport()->setAutoFillBackground(false);
}

QSize CardScrollArea::sizeHint() const
{
    if (!widget())
        return QScrollArea::sizeHint();
    return widget()->sizeHint();
}

QSize CardScrollArea::minimumSizeHint() const
{
    if (!widget())
        return QScrollArea::minimumSizeHint();
    // Wide enough for the cards plus a scroll bar, as low as one would like.
    const QSize content = widget()->minimumSizeHint();
    return QSize(content.width() + verticalScrollBar()->sizeHint().width(), 0);
}

bool CardScrollArea::eventFilter(QObject *watched, QEvent *event)
{
    // Cards added or removed change the height this area asks for.
    if (watched == widget() && event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QScrollArea::eventFilter(watched, event);
}
