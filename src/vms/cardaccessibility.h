#ifndef VDI_CARDACCESSIBILITY_H
#define VDI_CARDACCESSIBILITY_H

#include <QString>

class QFrame;
class QWidget;

// What a screen reader hears of a machine card: the card is a group named
// after its machine and status ("Alpha desk, Running"), renamed (with a
// name-changed event) whenever the status changes.
namespace CardAccessibility {

// The group's name for a machine and the status text its badge shows.
QString groupName(const QString &machineName, const QString &status);

// Makes a new card a group of that machine, named with the status given.
// Called right after the card is made, before anything asks an
// accessibility tool about it.
void setUpCard(QFrame *card, const QString &machineName, const QString &status);

// Renames the card's group after a new status text.
void setStatus(QFrame *card, const QString &status);

// The machine name of the card a widget belongs to (its badge, a button);
// empty when it belongs to none.
QString machineNameOf(const QWidget *cardPart);

// A card button about to disable itself (Start while its request runs)
// hands the keyboard focus, when it has it, to its card: Qt would pass it on
// to the next button, the next power operation, where a second Space by
// someone who heard nothing happen would act. The card is no Tab stop; Tab
// goes on from it to its next button.
void keepFocusOffPowerButtons(QWidget *button);

} // namespace CardAccessibility

#endif // VDI_CARDACCESSIBILITY_H
