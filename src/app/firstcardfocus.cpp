#include "app/firstcardfocus.h"

#include "app/helperof.h"

#include <QAbstractButton>
#include <QWidget>

FirstCardFocus::FirstCardFocus(QObject *window) : QObject(window) {}

FirstCardFocus *FirstCardFocus::of(QObject *window)
{
    return helperOf<FirstCardFocus>(window);
}

void FirstCardFocus::await(QWidget *widget)
{
    standIn = widget;
    if (widget)
        widget->setFocus(Qt::OtherFocusReason);
}

void FirstCardFocus::cardBuilt(QWidget *card)
{
    if (!standIn)
        return;
    // Disarmed before the checks, so later cards return early even when this one has no usable
    // button.
    QWidget *waiting = standIn;
    standIn = nullptr;
    // The window's focus widget, also while another window is active.
    if (waiting->window()->focusWidget() != waiting)
        return;
    if (QWidget *button = firstButton(card))
        button->setFocus(Qt::OtherFocusReason);
}

void FirstCardFocus::cancel()
{
    standIn = nullptr;
}

QWidget *FirstCardFocus::firstButton(QWidget *card)
{
    if (!card)
        return nullptr;
    const QList<QAbstractButton *> buttons = card->findChildren<QAbstractButton *>(Qt::FindDirectChildrenOnly);
    for (QAbstractButton *button : buttons) {
        // isHidden() rather than isVisible(): a button counts even while its card is not on screen
        // yet.
        if (button->isEnabled() && !button->isHidden() && (button->focusPolicy() & Qt::TabFocus))
            return button;
    }
    return nullptr;
}
