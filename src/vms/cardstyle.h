#ifndef VDI_CARDSTYLE_H
#define VDI_CARDSTYLE_H

#include <QString>

class QLabel;
class QWidget;

// The machine list's cards, their container, the list's panel and the
// window's gradient carry no style sheets. A style sheet on a widget (or on
// any widget above it) makes Qt's style-sheet engine keep, for every widget
// below, its own rule sets, palette, font and matched rules: some 77 KB of
// a card's eight widgets, and most of the time a card takes to build.
//
// Instead these widgets share one style, one instance for the process,
// which draws and measures each of them through a model widget of the same
// kind: a handful of hidden widgets that carry the very sheets the widgets
// would carry (one card frame, one name label, one badge per look, one card
// button, the container, the panel, the gradient), so they look, measure and
// behave exactly as under those sheets, in the default look and the
// high-contrast one. Only the models are in the style-sheet engine; the
// widgets get the models' palettes and fonts, shared.
namespace CardStyle {

// Which part of the machine list a widget is.
enum class Part {
    Gradient,  // the window's central widget: the background gradient
    Panel,     // the list page's panel
    Container, // the card container
    Card,      // a card's frame (a plain QFrame)
    Name,      // a card's name label (an ElidedLabel)
    Badge,     // a card's status badge (a plain QLabel)
    Button,    // a card's push button
};

// Which look a status badge has ("vmBadge"): "new" on a new card, else the
// translation key of the status it shows ("status_running", ...).
inline constexpr char badgeProperty[] = "vmBadge";
inline constexpr char newBadge[] = "new";

// Gives a freshly made widget the look of a part, before it is first shown.
// The widget must be of the part's kind (see Part); a badge gets its look
// "new" unless it has one already.
void setPart(QWidget *widget, Part part);

// The sheet the cards would carry on their container: the box, the card
// frame, the name label, every badge look and the card buttons, each rule's
// text as the widgets carried it when each had its own sheet. The model of
// a card and its parts stand in a container that carries it.
QString containerStyleSheet();

// Switches a badge to a look ("new" or a status key) and styles it anew.
void setBadgeLook(QLabel *badge, const QString &look);

// The sheet-styled model that a widget of a part is drawn through, in the
// current look (tests).
const QWidget *modelOf(const QWidget *widget);

} // namespace CardStyle

#endif // VDI_CARDSTYLE_H
