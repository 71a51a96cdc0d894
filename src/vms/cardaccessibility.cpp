#include "vms/cardaccessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFrame>
#include <QVariant>

namespace {

// The machine name a card stands for; a frame carrying it is a card.
constexpr char machineNameProperty[] = "vmMachineName";

// A card is a plain QFrame (which assistive technology would take for a
// mere border): it is offered as a group instead.
QAccessibleInterface *cardInterface(const QString &className, QObject *object)
{
    if (className != QLatin1String("QFrame") || !object || !object->isWidgetType() ||
        !object->property(machineNameProperty).isValid())
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Grouping);
}

void installCardInterface()
{
    static const bool installed = [] {
        QAccessible::installFactory(cardInterface);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace

namespace CardAccessibility {

QString groupName(const QString &machineName, const QString &status)
{
    return machineName + QStringLiteral(", ") + status;
}

void setUpCard(QFrame *card, const QString &machineName, const QString &status)
{
    installCardInterface();
    card->setProperty(machineNameProperty, machineName);
    card->setAccessibleName(groupName(machineName, status));
}

void setStatus(QFrame *card, const QString &status)
{
    if (!card)
        return;
    const QString name = groupName(card->property(machineNameProperty).toString(), status);
    // Renaming sends the name-changed event; an unchanged name sends none.
    if (card->accessibleName() != name)
        card->setAccessibleName(name);
}

QString machineNameOf(const QWidget *cardPart)
{
    const QWidget *card = cardPart ? cardPart->parentWidget() : nullptr;
    return card ? card->property(machineNameProperty).toString() : QString();
}

void keepFocusOffPowerButtons(QWidget *button)
{
    QWidget *card = button ? button->parentWidget() : nullptr;
    if (!card || button->window()->focusWidget() != button)
        return;
    card->setFocus(Qt::OtherFocusReason);
}

} // namespace CardAccessibility
