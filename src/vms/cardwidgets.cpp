#include "vms/cardwidgets.h"

#include "vms/cardstyle.h"

#include <QFont>
#include <QHash>
#include <QStyleOptionButton>
#include <QTextDocument>

#include <array>
#include <tuple>

namespace {

// Everything a card widget's size depends on: its kind, text and font, the
// model it is measured through (one per look), the screen's density and the
// kind's own settings (a button's state and features, a label's margins,
// alignment and the like).
struct SizeKey {
    char kind = 0;
    QString text;
    QFont font;
    const QWidget *model = nullptr;
    std::array<int, 12> settings{};

    bool operator==(const SizeKey &other) const
    {
        return std::tie(kind, text, model, settings) == std::tie(other.kind, other.text, other.model, other.settings) &&
               font == other.font;
    }
};

size_t qHash(const SizeKey &key, size_t seed = 0)
{
    seed = qHashMulti(seed, key.kind, key.text, key.font, key.model);
    return qHashRange(key.settings.begin(), key.settings.end(), seed);
}

using Hints = std::pair<QSize, QSize>;

// A handful of entries (a few texts per language, look and state); bounded
// all the same.
constexpr qsizetype maxSizes = 256;

template <typename Measure> Hints shared(const SizeKey &key, Measure measure)
{
    static QHash<SizeKey, Hints> known;
    const auto found = known.constFind(key);
    if (found != known.constEnd())
        return *found;
    const Hints hints = measure();
    if (known.size() >= maxSizes)
        known.clear();
    known.insert(key, hints);
    return hints;
}

} // namespace

CardButton::CardButton(const QString &text, QWidget *parent) : QPushButton(text, parent) {}

QSize CardButton::sizeHint() const
{
    ensurePolished();
    const QWidget *model = CardStyle::modelOf(this);
    if (!model || !icon().isNull() || menu())
        return QPushButton::sizeHint();
    QStyleOptionButton option;
    initStyleOption(&option);
    const SizeKey key{'b',
                      text(),
                      font(),
                      model,
                      {int(option.state), int(option.features), int(layoutDirection()), logicalDpiX(), logicalDpiY()}};
    return shared(key, [this] { return Hints{QPushButton::sizeHint(), {}}; }).first;
}

CardBadge::CardBadge(const QString &text, QWidget *parent) : QLabel(text, parent) {}

QSize CardBadge::sizeHint() const
{
    return hints().first;
}

QSize CardBadge::minimumSizeHint() const
{
    return hints().second;
}

std::pair<QSize, QSize> CardBadge::hints() const
{
    ensurePolished();
    const QWidget *model = CardStyle::modelOf(this);
    // Plain text on one line: rich text lays out through a document.
    const bool plain = textFormat() == Qt::PlainText || (textFormat() == Qt::AutoText && !Qt::mightBeRichText(text()));
    if (!model || !plain || wordWrap())
        return {QLabel::sizeHint(), QLabel::minimumSizeHint()};
    const QMargins margins = contentsMargins();
    const QSizePolicy policy = sizePolicy();
    const SizeKey key{'l',
                      text(),
                      font(),
                      model,
                      {margins.left(), margins.top(), margins.right(), margins.bottom(), frameWidth(), margin(),
                       indent(), int(alignment()), int(policy.horizontalPolicy()) << 8 | int(policy.verticalPolicy()),
                       int(layoutDirection()), logicalDpiX(), logicalDpiY()}};
    return shared(key, [this] { return Hints{QLabel::sizeHint(), QLabel::minimumSizeHint()}; });
}
