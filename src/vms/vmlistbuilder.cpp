#include "vms/vmlistbuilder.h"

#include <QElapsedTimer>
#include <QLayout>
#include <QVariant>
#include <QWidget>

namespace {

// Building time per turn of the event loop: short enough that the window
// keeps answering, long enough that the page is not laid out and painted
// again for every few cards.
constexpr int sliceMs = 15;
// Answers are laid out once per frame, and with many cards (a pass costs a
// little per card, and an answer moves no card) less often, up to once a
// second, so the passes never eat up the frames.
constexpr int frameMs = 16;
constexpr int cardsPerFrameMs = 8;
constexpr int longestLayoutDelayMs = 1000;
// Up to this many cards, each slice is laid out as soon as it is built.
constexpr int immediateCards = 200;

// The container keeps its builder in this property, so finding it costs the
// same with twenty cards as with twenty thousand.
constexpr char builderProperty[] = "vmListBuilder";
// Marks a card placed since the last frame, to be shown with the next.
constexpr char pendingProperty[] = "vmCardPending";

} // namespace

VmListBuilder::VmListBuilder(QWidget *container) : QObject(container), container(container)
{
    setObjectName(QLatin1String(builderProperty));
    container->setProperty(builderProperty, QVariant::fromValue<QObject *>(this));
    frame.setSingleShot(true);
    connect(&frame, &QTimer::timeout, this, &VmListBuilder::layOut);
}

VmListBuilder *VmListBuilder::of(QWidget *container)
{
    if (!container)
        return nullptr;
    auto *builder = qobject_cast<VmListBuilder *>(container->property(builderProperty).value<QObject *>());
    return builder ? builder : new VmListBuilder(container);
}

QLayout *VmListBuilder::containerLayout() const
{
    return container->layout();
}

void VmListBuilder::start(const QList<VmRecord> &records, BuildCard build, StillCurrent current)
{
    ++currentGeneration;
    pending = records;
    next = 0;
    buildCard = std::move(build);
    stillCurrent = std::move(current);
    buildSlice(currentGeneration);
}

void VmListBuilder::stop()
{
    pending.clear();
    next = 0;
    buildCard = nullptr;
    stillCurrent = nullptr;
}

void VmListBuilder::buildSlice(quint64 generation)
{
    // A newer list, or the end of the session, has replaced this one.
    if (generation != currentGeneration || !isBuilding())
        return;
    if (!stillCurrent || !stillCurrent()) {
        stop();
        return;
    }
    deferLayout();
    QElapsedTimer clock;
    clock.start();
    while (next < pending.size()) {
        buildCard(pending.at(next++));
        if (clock.elapsed() >= sliceMs)
            break;
    }
    // While the list is short, the slice's cards go on the page before
    // anything else runs, so no answer or click finds a card that is not
    // there yet. Beyond that, a pass over every card after every slice would
    // cost more than building them; the cards join with the next frame.
    if (containerLayout()->count() <= immediateCards)
        layOut();
    if (isBuilding())
        QTimer::singleShot(0, this, [this, generation] { buildSlice(generation); });
    else
        stop();
}

void VmListBuilder::place(QWidget *card)
{
    deferLayout();
    // Hidden on purpose, so adding it to a visible container does not show
    // it (and lay out every ancestor) on the spot.
    card->hide();
    card->setProperty(pendingProperty, true);
    containerLayout()->addWidget(card);
}

void VmListBuilder::deferLayout()
{
    QLayout *layout = containerLayout();
    if (!layout)
        return;
    layout->setEnabled(false);
    if (!frame.isActive())
        frame.start(qBound(frameMs, int(layout->count() / cardsPerFrameMs), longestLayoutDelayMs));
}

void VmListBuilder::layOut()
{
    QLayout *layout = containerLayout();
    if (!layout)
        return;
    // Cards built since the last frame are shown now, with the container's
    // layout still off, so showing them lays nothing out; then one pass
    // places them all.
    for (int i = layout->count() - 1; i >= 0; --i) {
        QWidget *card = layout->itemAt(i)->widget();
        if (!card || !card->property(pendingProperty).toBool())
            break;
        card->setProperty(pendingProperty, QVariant());
        card->show();
    }
    // Grown to hold the new cards before the pass, so they are placed at
    // their full height at once; the scroll area settles its size next.
    const int height = layout->totalMinimumSize().height();
    if (container->height() < height)
        container->resize(container->width(), height);
    layout->setEnabled(true);
    layout->activate();
}

void VmListBuilder::retireCards()
{
    QLayout *layout = containerLayout();
    if (!layout)
        return;
    deferLayout();
    const bool wasEmpty = retired.isEmpty();
    // Only the cards in view are hidden now (hiding thousands would freeze
    // the window); the others are out of sight and go with the next slices.
    const QRect inView = container->visibleRegion().boundingRect();
    for (int i = layout->count() - 1; i >= 0; --i) {
        QLayoutItem *item = layout->takeAt(i);
        if (QWidget *card = item->widget()) {
            if (card->geometry().intersects(inView))
                card->hide();
            card->setObjectName(QString());
            for (QObject *child : card->children())
                child->setObjectName(QString());
            retired.append(card);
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
