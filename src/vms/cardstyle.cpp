#include "vms/cardstyle.h"

#include "app/look.h"
#include "app/styles.h"
#include "vms/statusdisplay.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QStringList>
#include <QStyle>

namespace CardStyle {

namespace {

QString rule(const QString &selector, const QString &declarations)
{
    return selector + QLatin1String(" {") + declarations + QLatin1Char('}');
}

QString propertySelector(const char *type, const char *property, const QString &value)
{
    return QLatin1String(type) + QLatin1Char('[') + QLatin1String(property) + QLatin1String("=\"") + value +
           QLatin1String("\"]");
}

} // namespace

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
    QStringList keys;
    for (const char *status : {"running", "stopped", "paused", ""}) {
        const StatusDisplay display = statusDisplayFor(QLatin1String(status));
        if (keys.contains(display.key))
            continue;
        keys.append(display.key);
        sheet += rule(propertySelector("QLabel", badgeProperty, display.key),
                      updatedBadgeStyle(Look::badgeColour(display.colour)));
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

} // namespace CardStyle
