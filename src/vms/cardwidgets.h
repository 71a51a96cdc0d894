#ifndef VDI_CARDWIDGETS_H
#define VDI_CARDWIDGETS_H

#include <QLabel>
#include <QPushButton>

// A card's push buttons and its status badge. Every card has the same five
// buttons with the same texts, and most badges show one of a few statuses,
// so each of these texts is measured once for the whole list (per font,
// look, state and screen density) instead of once per card: the size such a
// widget asks for is shared by every widget of its kind that would measure
// the same. Neither has a meta-object of its own, so style sheets, tests
// and accessibility tools see a plain QPushButton and a plain QLabel.

class CardButton : public QPushButton
{
public:
    CardButton(const QString &text, QWidget *parent);

    QSize sizeHint() const override;
};

class CardBadge : public QLabel
{
public:
    CardBadge(const QString &text, QWidget *parent);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    // The label's own hints, measured or shared: {size hint, minimum}.
    std::pair<QSize, QSize> hints() const;
};

#endif // VDI_CARDWIDGETS_H
