#ifndef VDI_VMLISTBUILDER_H
#define VDI_VMLISTBUILDER_H

#include "session/queryqueue.h"
#include "vms/vmrecord.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

class QLayout;
class QNetworkReply;
class QWidget;

// Puts a machine list on the card container without freezing the window.
//
// The cards are built in slices of a few milliseconds between turns of the
// event loop, so the window keeps answering and the replies of the cards
// already built are applied while the rest are made. Each list has a
// generation number; a newer list, or the end of the session the list
// belongs to, stops the slices of the one before at once.
//
// The cards stand in groups of up to a hundred, each group a plain widget
// with a layout of its own (with the container's spacing), stacked in the
// container's layout; on screen they look as one column. So a change in one
// card lays out its group and the column of groups, not every card, and a
// group is built hidden and shown as one: a few groups per frame, however
// long the list.
//
// The container is laid out at most once per frame: while cards are added
// or changed, its layout is switched off and laid out once when the frame's
// time is up, instead of once per card or per reply (showing a widget lays
// out every ancestor at once).
//
// The cards' queries go out through its query queue (session/queryqueue.h),
// which a new list starts afresh and retiring the cards empties.
//
// It lives as a child of the container, named "vmListBuilder" (see
// app/helperof.h).
class VmListBuilder : public QObject
{
    Q_OBJECT

public:
    // Builds one card, hands it to place() and sends its queries.
    using BuildCard = std::function<void(const VmRecord &)>;
    // Whether the list still belongs to the current session.
    using StillCurrent = std::function<bool()>;

    // The most cards one list shows. Each card costs some 30 KB and
    // two queries to the server, and a list within its size limit may name
    // a hundred thousand machines: a longer list shows its first cards and
    // says how many were left out. The largest list the project measures
    // stays whole (README, Performance).
    static constexpr int defaultCardLimit = 20000;
    static int cardLimit();
    // Replaces the limit for the rest of the process (tests); 0 restores it.
    static void overrideCardLimit(int limit);

    // The builder of a card container (null when it has none).
    static VmListBuilder *of(QWidget *container);

    // Starts building a new list; the slices of an earlier one stop.
    void start(const QList<VmRecord> &records, BuildCard build, StillCurrent stillCurrent);
    // Drops the rest of the list being built.
    void stop();

    // Sends one query of a card of the current list through the queue: now,
    // or as soon as fewer are under way (see QueryQueue).
    using SendQuery = QueryQueue::SendQuery;
    using QueryOrder = QueryQueue::Order;
    void query(QueryOrder order, SendQuery send);

    quint64 generation() const { return currentGeneration; }
    bool isBuilding() const { return next < pending.size(); }

    // The widget a new card is made in: the group being filled.
    QWidget *cardParent();
    // Appends a card made in cardParent() to its group. It shows with the
    // next frame, laid out with the others built since the last one.
    void place(QWidget *card);

    // The first card that is not hidden (null when there is none).
    static QWidget *firstShownCard(QWidget *container);

    // A card is about to change (a badge, a button shown or hidden; changed
    // is the widget that changes): the card, its group and the container
    // are laid out with the next frame, not now.
    void deferLayout(QWidget *changed = nullptr);

    // Takes every card out of the container at once: nameless, so nothing
    // finds them any more, the groups in view hidden, and all deleted a
    // slice at a time.
    void retireCards();

private:
    template <typename T, typename Owner> friend T *helperOf(Owner *owner);
    static constexpr char helperName[] = "vmListBuilder";
    explicit VmListBuilder(QWidget *container);

    void buildSlice();
    void deleteRetired();
    // Shows what waits for a frame (all of it, or as much as a frame's time
    // allows) and lays out the container.
    void layOut(bool showAll);
    void closeGroup();
    void queueForShow(QWidget *widget);
    bool listStillCurrent() const;
    QLayout *containerLayout() const;

    QWidget *container;
    quint64 currentGeneration = 0;
    QList<VmRecord> pending;
    qsizetype next = 0;
    BuildCard buildCard;
    StillCurrent stillCurrent;
    // The group that new cards go into, and the groups and cards waiting to
    // be shown, in order.
    QPointer<QWidget> openGroup;
    QList<QPointer<QWidget>> unshown;
    // The cards and groups whose layouts wait for the next frame.
    QList<QPointer<QWidget>> heldCards;
    QList<QPointer<QWidget>> heldGroups;
    QList<QPointer<QWidget>> retired;
    QueryQueue queries;
    QTimer frame;
    QTimer nextSlice;
};

#endif // VDI_VMLISTBUILDER_H
