#ifndef VDI_CARDSCROLLAREA_H
#define VDI_CARDSCROLLAREA_H

#include <QScrollArea>

// A frameless, transparent scroll area around the card container. It asks
// for the full size of its cards, so while they fit the page looks as if
// there were no scroll area; only when the window is too small for them does
// it shrink and scroll (vertically, and sideways in a very narrow window).
// One wheel notch moves the cards by about half a card.
class CardScrollArea : public QScrollArea
{
public:
    explicit CardScrollArea(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void updateScrollStep();
};

#endif // VDI_CARDSCROLLAREA_H
