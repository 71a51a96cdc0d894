#ifndef VDI_PAGESCROLLAREA_H
#define VDI_PAGESCROLLAREA_H

#include <QScrollArea>

// A scroll area of the window carries no sheet of its own: one there would
// reach every widget it scrolls (the machine list's cards among them, see
// vms/cardstyle.h). Its scroll bars carry the scroll sheet themselves, and
// its corner is a widget that paints nothing. The area and its viewport
// paint no background.
void styleScrollBarsOnly(QAbstractScrollArea *area);

// The content of a page in a frameless, transparent scroll area that fills
// the page. While the content fits the window the page looks as without it;
// on a screen too small for it (a laptop screen at 200 %) the page scrolls,
// and the control that takes the keyboard focus is scrolled into view, so
// every control can be reached and seen. The gradient behind it stays the
// central widget's, fixed, as the content scrolls over it.
class PageScrollArea : public QScrollArea
{
public:
    // Makes the area, its content widget (named contentName) and nothing
    // more: the caller lays the content out.
    PageScrollArea(const QString &contentName, QWidget *page);

    QWidget *content() const { return widget(); }

    // As small as the window likes: what does not fit scrolls.
    QSize minimumSizeHint() const override { return QSize(0, 0); }
};

#endif // VDI_PAGESCROLLAREA_H
