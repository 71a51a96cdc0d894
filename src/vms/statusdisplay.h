#ifndef VDI_STATUSDISPLAY_H
#define VDI_STATUSDISPLAY_H

#include <QString>

// How a machine's status text shows on its card's badge: the translation key
// of the badge text and the badge colour. The status text is compared
// exactly, so "Running" is not "running" and shows as unknown.
struct StatusDisplay {
    QString key;
    QString colour;
};

StatusDisplay statusDisplayFor(const QString &status);

// The colour of the badge of a card that has not heard its status yet.
inline constexpr char newBadgeColour[] = "#64748b";

// The badge sheet of a new card (14 px, bold, 2 px border) and of a badge
// that a status update has set (13 px, normal weight, 1 px border).
QString newBadgeStyle(const QString &colour);
QString updatedBadgeStyle(const QString &colour);

#endif // VDI_STATUSDISPLAY_H
