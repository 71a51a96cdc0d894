#ifndef VDI_ACCESSIBILITYEVENTS_H
#define VDI_ACCESSIBILITYEVENTS_H

// Every accessibility event of the process passes one filter on its way to
// the platform's bridge (AT-SPI, UI Automation), or to an update handler
// installed before it (a test's recorder):
//
// - A password field (a line edit in any echo mode but Normal) tells what
//   was typed, deleted or set only as masking characters, as many as there
//   were characters (none with NoEcho): the line edit's own text events
//   carry the very characters, which a screen reader then speaks as they
//   are typed, though the field's text reads masked.
// - A field that takes the focus is announced before its caret and
//   selection events: the line edit moves its caret and selects its text
//   when it takes the focus, before the window sends the focus event, and a
//   screen reader that hears of the caret first drops the focus
//   announcement. The focus event goes out ahead of them, and the late one
//   is left out.
namespace AccessibilityEvents {

// Installs the filter, once per process; the window does at construction.
void install();

} // namespace AccessibilityEvents

#endif // VDI_ACCESSIBILITYEVENTS_H
