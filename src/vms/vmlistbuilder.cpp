#include "vms/vmlistbuilder.h"

#include "app/helperof.h"

#include <QElapsedTimer>
#include <QLayout>
#include <QVBoxLayout>
#include <QVariant>
#include <QWidget>

#include <utility>

namespace {

// Building time per turn of the event loop. Each answer to a card's query
// takes a few turns on its way (the socket, the reply, the next request), so
// the slices are short enough that the answers flow while a long list is
// built and the cards in view are live within the first frames; the page is
// laid out and painted once per frame whatever the slices.
constexpr int sliceMs = 3;
// The page is laid out once per frame; new groups are shown for about this
// long per frame (one at least), the rest with the frames after.
constexpr int frameMs = 16;
constexpr int showMs = 20;
// Up to this many cards, each slice is shown and laid out as soon as it is
// built.
constexpr int immediateCards = 50;
// Cards per group: a change lays out at most this many cards and the column
// of groups, and a group is shown within a frame.
constexpr int groupSize = 100;

// Marks the group widgets in the container.
constexpr char groupProperty[] = "vmCardGroup";
// Marks a group or card waiting to be shown with a coming frame.
constexpr char pendingProperty[] = "vmCardPending";

int cardLimitOverride = 0;

bool isGroup(const QWidget *widget)
{
    return widget && widget->property(groupProperty).toBool();
}

// Switches the held layouts of the widgets still there on again and lays
// them out at once.
void layOutAfresh(const QList<QPointer<QWidget>> &widgets)
{
    for (const QPointer<QWidget> &widget : widgets) {
        if (!widget)
            continue;
        widget->layout()->setEnabled(true);
        widget->layout()->invalidate();
        widget->layout()->activate();
    }
}

} // namespace

int VmListBuilder::cardLimit()
{
    return cardLimitOverride > 0 ? cardLimitOverride : defaultCardLimit;
}

void VmListBuilder::overrideCardLimit(int limit)
{
    cardLimitOverride = limit;
}

VmListBuilder::VmListBuilder(QWidget *container) : QObject(container), container(container)
{
    frame.setSingleShot(true);
    connect(&frame, &QTimer::timeout, this, [this] { layOut(false); });
    // A timer, not a queued call, so that input and other timers get their
    // turn between two slices.
    nextSlice.setSingleShot(true);
    nextSlice.setInterval(0);
    connect(&nextSlice, &QTimer::timeout, this, &VmListBuilder::buildSlice);
}

VmListBuilder *VmListBuilder::of(QWidget *container)
{
    return helperOf<VmListBuilder>(container);
}

QLayout *VmListBuilder::containerLayout() const
{
    return container->layout();
}

QWidget *VmListBuilder::firstShownCard(QWidget *container)
{
    QLayout *layout = container ? container->layout() : nullptr;
    if (!layout)
        return nullptr;
    for (int i = 0; i < layout->count(); ++i) {
        QWidget *widget = layout->itemAt(i)->widget();
        if (!widget || widget->isHidden())
            continue;
        if (!isGroup(widget))
            return widget;
        QLayout *groupLayout = widget->layout();
        for (int j = 0; j < groupLayout->count(); ++j) {
            QWidget *card = groupLayout->itemAt(j)->widget();
            if (card && !card->isHidden())
                return card;
        }
    }
    return nullptr;
}

void VmListBuilder::start(const QList<VmRecord> &records, BuildCard build, StillCurrent current)
{
    ++currentGeneration;
    pending = records;
    next = 0;
    buildCard = std::move(build);
    stillCurrent = std::move(current);
    queries.begin(stillCurrent);
    buildSlice();
}

void VmListBuilder::stop()
{
    pending.clear();
    next = 0;
    buildCard = nullptr;
    closeGroup();
}

bool VmListBuilder::listStillCurrent() const
{
    return !stillCurrent || stillCurrent();
}

void VmListBuilder::query(QueryOrder order, SendQuery send)
{
    queries.add(order, std::move(send));
}

void VmListBuilder::buildSlice()
{
    // One timer builds whichever list is current: a newer list has replaced
    // the pending cards of the one before.
    if (!isBuilding())
        return;
    if (!listStillCurrent()) {
        stop();
        return;
    }
    deferLayout();
    QElapsedTimer clock;
    clock.start();
    // A short list is built whole in its first slice, however slow the
    // machine: no answer to one of its cards' queries comes in between two
    // of its cards (with a machine id twice in the list, the answer would
    // reach whichever of the two cards stood last at that moment).
    const bool whole = pending.size() <= immediateCards;
    while (next < pending.size()) {
        buildCard(pending.at(next++));
        if (!whole && clock.elapsed() >= sliceMs)
            break;
    }
    // While the list is short, the slice's cards go on the page before
    // anything else runs, so no answer or click finds a card that is not
    // there yet. Beyond that, the cards join a group at a time with the
    // frames to come.
    if (next <= immediateCards) {
        queueForShow(openGroup);
        layOut(true);
    }
    if (isBuilding())
        nextSlice.start();
    else
        stop();
}

QWidget *VmListBuilder::cardParent()
{
    QLayout *layout = containerLayout();
    if (openGroup || !layout)
        return openGroup ? openGroup.data() : container;
    // Hidden on purpose, so adding it to the visible container does not show
    // it (and lay out every ancestor) on the spot; it shows once filled.
    auto *group = new QWidget(container);
    group->setProperty(groupProperty, true);
    group->hide();
    auto *groupLayout = new QVBoxLayout(group);
    groupLayout->setSpacing(layout->spacing());
    groupLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(group);
    openGroup = group;
    return group;
}

void VmListBuilder::place(QWidget *card)
{
    deferLayout();
    QWidget *group = card->parentWidget();
    const bool inGroup = isGroup(group);
    // A card joining a group (or container) already on screen waits hidden
    // for the next frame; in a hidden group it shows with its group.
    if (!inGroup || !group->isHidden()) {
        card->hide();
        queueForShow(card);
    }
    if (!inGroup) {
        containerLayout()->addWidget(card);
        return;
    }
    group->layout()->addWidget(card);
    if (group == openGroup && group->layout()->count() >= groupSize)
        closeGroup();
}

void VmListBuilder::closeGroup()
{
    queueForShow(openGroup);
    openGroup = nullptr;
}

void VmListBuilder::queueForShow(QWidget *widget)
{
    if (!widget || !widget->isHidden() || widget->property(pendingProperty).toBool())
        return;
    widget->setProperty(pendingProperty, true);
    unshown.append(widget);
    deferLayout();
}

void VmListBuilder::deferLayout(QWidget *changed)
{
    QLayout *layout = containerLayout();
    if (!layout)
        return;
    layout->setEnabled(false);
    if (!frame.isActive())
        frame.start(frameMs);
    // The changed card and its group wait for the frame too: showing a
    // button would lay out its card at once, and the card's new size its
    // group, a pass over all of its cards per answer. A card whose status
    // and restore point come within one frame is laid out once.
    QWidget *card = nullptr;
    QWidget *group = changed;
    while (group && group != container && !isGroup(group)) {
        card = group;
        group = group->parentWidget();
    }
    if (card && group && card->layout() && card->layout()->isEnabled()) {
        card->layout()->setEnabled(false);
        heldCards.append(card);
    }
    if (isGroup(group) && group->layout()->isEnabled()) {
        group->layout()->setEnabled(false);
        heldGroups.append(group);
    }
}

void VmListBuilder::layOut(bool showAll)
{
    QLayout *layout = containerLayout();
    if (!layout)
        return;
    // Groups and cards built since the last frame are shown now, oldest
    // first, with the container's layout still off, so showing them lays
    // out only themselves; then one pass places them all.
    const QMargins margins = layout->contentsMargins();
    const int columnWidth = container->contentsRect().width() - margins.left() - margins.right();
    QElapsedTimer clock;
    clock.start();
    while (!unshown.isEmpty()) {
        const QPointer<QWidget> widget = unshown.takeFirst();
        if (!widget)
            continue;
        widget->setProperty(pendingProperty, QVariant());
        // A group takes the width the column gives it (and its height)
        // before it shows: shown at another size, every card in it would be
        // laid out once as it shows and again as the column's pass resizes
        // the group.
        if (isGroup(widget) && widget->parentWidget() == container)
            widget->resize(columnWidth, widget->layout()->totalMinimumSize().height());
        widget->show();
        if (!showAll && clock.elapsed() >= showMs)
            break;
    }
    // The cards that changed are laid out, then their groups (which take
    // the cards' new sizes), then the column of groups. A layout that was
    // off took no notice of a resize meanwhile (the window's): it is made
    // to lay out afresh at the size it has now.
    layOutAfresh(std::exchange(heldCards, {}));
    layOutAfresh(std::exchange(heldGroups, {}));
    // Grown to hold the new cards before the pass, so they are placed at
    // their full height at once; the scroll area settles its size next.
    const int height = layout->totalMinimumSize().height();
    if (container->height() < height)
        container->resize(container->width(), height);
    layout->setEnabled(true);
    layout->invalidate();
    layout->activate();
    if (!unshown.isEmpty())
        deferLayout();
}

void VmListBuilder::retireCards()
{
    QLayout *layout = containerLayout();
    if (!layout)
        return;
    deferLayout();
    openGroup = nullptr;
    unshown.clear();
    heldCards.clear();
    heldGroups.clear();
    queries.clear();
    const bool wasEmpty = retired.isEmpty();
    // Only what is in view is hidden now (hiding thousands of cards would
    // freeze the window); the rest is out of sight and goes with the next
    // slices.
    const QRect inView = container->visibleRegion().boundingRect();
    for (int i = layout->count() - 1; i >= 0; --i) {
        QLayoutItem *item = layout->takeAt(i);
        if (QWidget *widget = item->widget()) {
            if (widget->geometry().intersects(inView))
                widget->hide();
            const QList<QWidget *> cards = isGroup(widget)
                                               ? widget->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)
                                               : QList<QWidget *>{widget};
            for (QWidget *card : cards) {
                card->setObjectName(QString());
                for (QObject *child : card->children())
                    child->setObjectName(QString());
            }
            retired.append(widget);
        }
        delete item;
    }
    if (wasEmpty && !retired.isEmpty())
        QTimer::singleShot(0, this, &VmListBuilder::deleteRetired);
}

void VmListBuilder::deleteRetired()
{
    QElapsedTimer clock;
    clock.start();
    while (!retired.isEmpty() && clock.elapsed() < sliceMs)
        delete retired.takeLast().data();
    if (!retired.isEmpty())
        QTimer::singleShot(0, this, &VmListBuilder::deleteRetired);
}
