#ifndef VDI_ANNOUNCER_H
#define VDI_ANNOUNCER_H

#include <QString>

class QWidget;

// Status messages for a screen reader: the outcome of what the user did
// (a machine's new status after a power operation, an operation that
// failed, a list that was loaded), sent as polite messages (to be spoken
// after whatever is being said) and shown nowhere on screen.
//
// With Qt 6.8 and later it is an accessibility announcement (polite). Qt
// 6.4 has none: there each message is a notification that shows inside a
// status area of the window, both of them one pixel large, transparent and
// unpainted. A screen reader speaks a notification as it shows, and one in a
// status area by its text alone (Orca 43 at once, interrupting whatever it
// is saying: AT-SPI knows no politeness for it). Each notification goes after a few
// seconds; the next message is a new one, so two messages in a row are not
// read as the second twice. With no assistive technology active nothing is
// made.
namespace Announcer {

void announce(QWidget *window, const QString &text);

} // namespace Announcer

#endif // VDI_ANNOUNCER_H
