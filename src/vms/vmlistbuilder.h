#ifndef VDI_VMLISTBUILDER_H
#define VDI_VMLISTBUILDER_H

#include "vms/vmrecord.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

class QLayout;
class QWidget;

// Puts a machine list on the card container without freezing the window.
//
// The cards are built in slices of a few milliseconds between turns of the
// event loop, so the window keeps answering and the replies of the cards
// already built are applied while the rest are made. Each list has a
// generation number; a newer list, or the end of the session the list
// belongs to, stops the slices of the one before at once.
//
// The container is laid out at most once per frame: while cards are added
// or changed, its layout is switched off and laid out once when the frame's
// time is up (with thousands of cards, after a few frames), instead of once
// per card or per reply (showing a widget lays out every ancestor at once,
// which costs a pass over every card).
//
// It lives as a child of the container ("vmListBuilder").
class VmListBuilder : public QObject
{
    Q_OBJECT

public:
    // Builds one card, hands it to place() and sends its queries.
    using BuildCard = std::function<void(const VmRecord &)>;
    // Whether the list still belongs to the current session.
    using StillCurrent = std::function<bool()>;

    explicit VmListBuilder(QWidget *container);

    // The builder of a card container (null when it has none).
    static VmListBuilder *of(QWidget *container);

    // Starts building a new list; the slices of an earlier one stop.
    void start(const QList<VmRecord> &records, BuildCard build, StillCurrent stillCurrent);
    // Drops the rest of the list being built.
    void stop();

    quint64 generation() const { return currentGeneration; }
    bool isBuilding() const { return next < pending.size(); }

    // Appends a new card to the container. It shows with the next frame,
    // laid out with the others built since the last one.
    void place(QWidget *card);

    // A card is about to change (a badge, a button shown or hidden): the
    // container is laid out with the next frame, not now.
    void deferLayout();

    // Takes every card out of the container at once: nameless, so nothing
    // finds them any more, the ones in view hidden, and all deleted a slice
    // at a time.
    void retireCards();

private:
    void buildSlice(quint64 generation);
    void deleteRetired();
    void layOut();
    QLayout *containerLayout() const;

    QWidget *container;
    quint64 currentGeneration = 0;
    QList<VmRecord> pending;
    qsizetype next = 0;
    BuildCard buildCard;
    StillCurrent stillCurrent;
    QList<QPointer<QWidget>> retired;
    QTimer frame;
};

#endif // VDI_VMLISTBUILDER_H
