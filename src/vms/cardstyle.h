#ifndef VDI_CARDSTYLE_H
#define VDI_CARDSTYLE_H

#include <QString>

class QLabel;

// The cards carry no style sheets of their own: the card container has one
// sheet for all of them, whose rules pick the parts of a card by type and by
// dynamic property. Parsed once and shared, it costs a fraction of a sheet
// per widget, and a card is styled once, when it is first shown.
namespace CardStyle {

// Marks a card's name label ("vmCardPart" = "name").
inline constexpr char partProperty[] = "vmCardPart";
inline constexpr char namePart[] = "name";

// Which look a status badge has ("vmBadge"): "new" on a new card, else the
// translation key of the status it shows ("status_running", ...).
inline constexpr char badgeProperty[] = "vmBadge";
inline constexpr char newBadge[] = "new";

// The container's sheet: the box, the card frame, the name label, every
// badge look and the card buttons, each rule's text as the widgets carried
// it when each had its own sheet.
QString containerStyleSheet();

// Switches a badge to a look and re-polishes that badge alone.
void setBadgeLook(QLabel *badge, const QString &look);

} // namespace CardStyle

#endif // VDI_CARDSTYLE_H
