#include "vms/cardstyle.h"

#include "app/look.h"
#include "app/styles.h"
#include "vms/elidedlabel.h"
#include "vms/statusdisplay.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QStringList>
#include <QVariant>

#include <array>
#include <memory>
#include <utility>

namespace CardStyle {

namespace {

// The name model is picked by this property in the container's sheet.
constexpr char partProperty[] = "vmCardPart";
constexpr char namePart[] = "name";
// Which part a plain QWidget is (the gradient, the panel, the container).
constexpr char plainPartProperty[] = "vmLookPart";

QString rule(const QString &selector, const QString &declarations)
{
    return selector + QLatin1String(" {") + declarations + QLatin1Char('}');
}

QString propertySelector(const char *type, const char *property, const QString &value)
{
    return QLatin1String(type) + QLatin1Char('[') + QLatin1String(property) + QLatin1String("=\"") + value +
           QLatin1String("\"]");
}

// Every badge look: "new", then each status key once.
QStringList badgeLooks()
{
    QStringList looks{QLatin1String(newBadge)};
    for (const char *status : {"running", "stopped", "paused", ""}) {
        const QString key = statusDisplayFor(QLatin1String(status)).key;
        if (!looks.contains(key))
            looks.append(key);
    }
    return looks;
}

// The models of one look: hidden widgets styled by the sheets, under one
// root that carries none (so none of them is a window). Each is made when
// first asked for: the window's first frame needs the gradient alone, the
// card models come with the first list.
class Models
{
public:
    Models() : root(std::make_unique<QWidget>()) { root->setObjectName(QStringLiteral("cardStyleModels")); }

    const QWidget *gradient()
    {
        if (!gradientModel)
            gradientModel = styled(new QWidget(root.get()), Look::sheet(Styles::gradientBackground));
        return gradientModel;
    }

    const QWidget *panel()
    {
        if (!panelModel)
            panelModel = styled(new QWidget(root.get()), Look::sheet(Styles::panel));
        return panelModel;
    }

    // The card container's model, with the models of a card's parts in it.
    const QWidget *container() { return cards().container; }
    const QWidget *card() { return cards().card; }
    const QWidget *name() { return cards().name; }
    const QWidget *button() { return cards().button; }

    const QWidget *badge(const QString &look)
    {
        const auto &badges = cards().badges;
        for (const auto &[key, model] : badges) {
            if (key == look)
                return model;
        }
        return badges.constFirst().second; // an unknown look shows as new
    }

private:
    struct Cards {
        QWidget *container = nullptr;
        QFrame *card = nullptr;
        QLabel *name = nullptr;
        QPushButton *button = nullptr;
        QList<std::pair<QString, QLabel *>> badges;
    };

    static QWidget *styled(QWidget *model, const QString &sheet)
    {
        model->setStyleSheet(sheet);
        model->ensurePolished();
        return model;
    }

    const Cards &cards()
    {
        if (cardModels.container)
            return cardModels;
        cardModels.container = new QWidget(root.get());
        cardModels.container->setStyleSheet(containerStyleSheet());
        cardModels.card = new QFrame(cardModels.container);
        cardModels.name = new QLabel(cardModels.card);
        cardModels.name->setProperty(partProperty, QLatin1String(namePart));
        for (const QString &look : badgeLooks()) {
            auto *badge = new QLabel(cardModels.card);
            badge->setProperty(badgeProperty, look);
            cardModels.badges.append({look, badge});
        }
        cardModels.button = new QPushButton(cardModels.card);
        cardModels.container->ensurePolished();
        return cardModels;
    }

    std::unique_ptr<QWidget> root;
    QWidget *gradientModel = nullptr;
    QWidget *panelModel = nullptr;
    Cards cardModels;
};

// The one style of every widget of a part: each call about such a widget
// goes to its model's style (the style-sheet engine) with the model in its
// place and the widget's own option (its rectangle, state, text), so the
// widget is drawn and measured as the model would be in its place.
class PartStyle : public QProxyStyle
{
public:
    PartStyle() { setObjectName(QStringLiteral("cardStyle")); }

    const QWidget *modelFor(const QWidget *widget) const
    {
        if (!widget || widget->style() != this)
            return nullptr;
        Models &set = models();
        if (qobject_cast<const QPushButton *>(widget))
            return set.button();
        if (qobject_cast<const QLabel *>(widget)) {
            if (dynamic_cast<const ElidedLabel *>(widget))
                return set.name();
            return set.badge(widget->property(badgeProperty).toString());
        }
        if (widget->metaObject() == &QFrame::staticMetaObject)
            return set.card();
        switch (Part(widget->property(plainPartProperty).toInt())) {
        case Part::Gradient:
            return set.gradient();
        case Part::Panel:
            return set.panel();
        default:
            return set.container();
        }
    }

    void polish(QWidget *widget) override
    {
        QProxyStyle::polish(widget);
        const QWidget *model = modelFor(widget);
        if (!model)
            return;
        // What the engine gives a widget it polishes: the sheet's palette
        // and font (shared with the model), its background drawn by the
        // style, hover tracked where a rule asks for it.
        // A card's frame is drawn from its model's rules alone, whatever
        // its palette and font: it carries those of the card buttons, so
        // the five buttons made inside it inherit them instead of each
        // being given its own (and told of the change). A widget that
        // inherits the very palette or font keeps it.
        Models &set = models();
        const QWidget *source = model == set.card() ? set.button() : model;
        const QWidget *parent = widget->parentWidget();
        const bool inCard = parent && parent->style() == this && modelFor(parent) == set.card();
        const auto differs = [inCard](const auto &own, const auto &wanted) {
            if (own != wanted)
                return true;
            return own.resolveMask() != wanted.resolveMask() && !(inCard && own.resolveMask() == 0);
        };
        if (differs(widget->palette(), source->palette()))
            widget->setPalette(source->palette());
        if (differs(widget->font(), source->font()))
            widget->setFont(source->font());
        for (const Qt::WidgetAttribute attribute : {Qt::WA_StyledBackground, Qt::WA_Hover}) {
            if (model->testAttribute(attribute))
                widget->setAttribute(attribute);
        }
        if (widget->autoFillBackground() && !model->autoFillBackground())
            widget->setAutoFillBackground(false);
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override
    {
        if (const QWidget *model = modelFor(widget))
            return model->style()->drawPrimitive(element, option, painter, model);
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        if (const QWidget *model = modelFor(widget))
            return model->style()->drawControl(element, option, painter, model);
        QProxyStyle::drawControl(element, option, painter, widget);
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget) const override
    {
        if (const QWidget *model = modelFor(widget))
            return model->style()->drawComplexControl(control, option, painter, model);
        QProxyStyle::drawComplexControl(control, option, painter, widget);
    }

    QRect subElementRect(SubElement element, const QStyleOption *option, const QWidget *widget) const override
    {
        if (const QWidget *model = modelFor(widget))
            return model->style()->subElementRect(element, option, model);
        return QProxyStyle::subElementRect(element, option, widget);
    }

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl sub,
                         const QWidget *widget) const override
    {
        if (const QWidget *model = modelFor(widget))
            return model->style()->subControlRect(control, option, sub, model);
        return QProxyStyle::subControlRect(control, option, sub, widget);
    }

    SubControl hitTestComplexControl(ComplexControl control, const QStyleOptionComplex *option, const QPoint &pos,
                                     const QWidget *widget) const override
    {
        if (const QWidget *model = modelFor(widget))
            return model->style()->hitTestComplexControl(control, option, pos, model);
        return QProxyStyle::hitTestComplexControl(control, option, pos, widget);
    }

    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget) const override
    {
        if (const QWidget *model = modelFor(widget))
            return model->style()->sizeFromContents(type, option, size, model);
        return QProxyStyle::sizeFromContents(type, option, size, widget);
    }

    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override
    {
        if (const QWidget *model = modelFor(widget))
            return model->style()->pixelMetric(metric, option, model);
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (const QWidget *model = modelFor(widget))
            return model->style()->styleHint(hint, option, model, returnData);
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

    int layoutSpacing(QSizePolicy::ControlType control1, QSizePolicy::ControlType control2, Qt::Orientation orientation,
                      const QStyleOption *option, const QWidget *widget) const override
    {
        if (const QWidget *model = modelFor(widget))
            return model->style()->layoutSpacing(control1, control2, orientation, option, model);
        return QProxyStyle::layoutSpacing(control1, control2, orientation, option, widget);
    }

    QIcon standardIcon(StandardPixmap icon, const QStyleOption *option, const QWidget *widget) const override
    {
        if (const QWidget *model = modelFor(widget))
            return model->style()->standardIcon(icon, option, model);
        return QProxyStyle::standardIcon(icon, option, widget);
    }

private:
    // The models of the current look, made when first asked for.
    Models &models() const
    {
        auto &set = modelSets[Look::highContrast() ? 1 : 0];
        if (!set)
            set = std::make_unique<Models>();
        return *set;
    }

    mutable std::array<std::unique_ptr<Models>, 2> modelSets;
};

QPointer<PartStyle> sharedStyle;

PartStyle *partStyle()
{
    if (!sharedStyle) {
        sharedStyle = new PartStyle;
        // Deleted, with its models, as the application object ends and
        // before it takes its widgets' world down.
        qAddPostRoutine([] { delete sharedStyle.data(); });
    }
    return sharedStyle;
}

} // namespace

void setPart(QWidget *widget, Part part)
{
    switch (part) {
    case Part::Gradient:
    case Part::Panel:
    case Part::Container:
        widget->setProperty(plainPartProperty, int(part));
        break;
    case Part::Badge:
        if (!widget->property(badgeProperty).isValid())
            widget->setProperty(badgeProperty, QLatin1String(newBadge));
        break;
    default:
        break;
    }
    widget->setStyle(partStyle());
    // Polished now, before its parts are made in it: they inherit its
    // palette and font as they are made.
    if (part == Part::Card)
        widget->ensurePolished();
}

QString containerStyleSheet()
{
    // Rules later in the sheet, or with a more specific selector, win; the
    // order below gives every widget the same declarations as its own sheet
    // did on top of its parents' sheets. The card frame's "QFrame" rule also
    // reaches the labels (a QLabel is a QFrame), as the card's own sheet did.
    QString sheet = Look::sheet(Styles::box);
    sheet += Look::sheet(Styles::card);
    sheet += Look::sheet(Styles::cardFocus);
    sheet += rule(propertySelector("QLabel", partProperty, QLatin1String(namePart)), Look::sheet(Styles::cardName));
    sheet += rule(propertySelector("QLabel", badgeProperty, QLatin1String(newBadge)),
                  newBadgeStyle(Look::badgeColour(QLatin1String(newBadgeColour))));
    for (const char *status : {"running", "stopped", "paused", ""}) {
        const StatusDisplay display = statusDisplayFor(QLatin1String(status));
        const QString selector = propertySelector("QLabel", badgeProperty, display.key);
        if (!sheet.contains(selector))
            sheet += rule(selector, updatedBadgeStyle(Look::badgeColour(display.colour)));
    }
    sheet += Look::sheet(Styles::cardButton);
    return sheet;
}

void setBadgeLook(QLabel *badge, const QString &look)
{
    if (badge->property(badgeProperty).toString() == look)
        return;
    badge->setProperty(badgeProperty, look);
    if (!badge->testAttribute(Qt::WA_WState_Polished))
        return; // styled when first shown
    QStyle *style = badge->style();
    style->unpolish(badge);
    style->polish(badge);
    // As after a new sheet: the frame takes the new border and padding, and
    // the label measures itself again.
    for (const QEvent::Type type : {QEvent::StyleChange, QEvent::ContentsRectChange}) {
        QEvent event(type);
        QCoreApplication::sendEvent(badge, &event);
    }
    badge->update();
}

const QWidget *modelOf(const QWidget *widget)
{
    return sharedStyle ? sharedStyle->modelFor(widget) : nullptr;
}

} // namespace CardStyle
