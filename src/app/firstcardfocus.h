#ifndef VDI_FIRSTCARDFOCUS_H
#define VDI_FIRSTCARDFOCUS_H

#include <QObject>
#include <QPointer>

class QWidget;

// After a login the keyboard focus goes to the first button of the first
// card. The list arrives after the page shows: until then the focus waits on
// a stand-in (Refresh), where it stays when the list is empty or fails. A
// user who has moved the focus meanwhile keeps it where they put it. One
// object lives as a child of the window, named "firstCardFocus" (see
// app/helperof.h).
class FirstCardFocus : public QObject
{
    Q_OBJECT

public:
    // The window's object, created on first use.
    static FirstCardFocus *of(QObject *window);

    // Gives the focus to the stand-in and waits for the first card.
    void await(QWidget *standIn);
    // A card of the list was built: the first one after await() takes the
    // focus from the stand-in.
    void cardBuilt(QWidget *card);
    // No card is coming (an empty or failed list, the end of the session).
    void cancel();

    // The first button of a card that the Tab key reaches (null when none).
    static QWidget *firstButton(QWidget *card);

private:
    template <typename T, typename Owner> friend T *helperOf(Owner *owner);
    static constexpr char helperName[] = "firstCardFocus";
    explicit FirstCardFocus(QObject *window);

    QPointer<QWidget> standIn;
};

#endif // VDI_FIRSTCARDFOCUS_H
