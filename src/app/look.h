#ifndef VDI_LOOK_H
#define VDI_LOOK_H

#include <QString>

#include <array>

class QLineEdit;

// Which look the window has: the default one (styles.h) or the high-contrast
// one (highcontraststyles.h), decided once, when the window is made, before
// any widget is styled.
//
// High contrast is used when the settings store says "highContrast=on",
// never with "highContrast=off", and otherwise when the platform asks for
// it: on Windows its high-contrast mode (SPI_GETHIGHCONTRAST), on Linux
// GNOME's high-contrast interface setting (org.gnome.desktop.a11y.interface
// high-contrast, or a high-contrast GTK theme).
namespace Look {

// Decides the look from the settings store and the platform.
void decide();
bool highContrast();
// Sets the look for the rest of the process (tests).
void setHighContrast(bool on);

// Whether the platform asks for high contrast.
bool platformAsksHighContrast();

// The sheet of the current look for a sheet of styles.h.
QString sheet(const char *defaultSheet);
// The colour of the current look for a badge colour of the default look.
QString badgeColour(const QString &defaultColour);
// A line edit's placeholder (the field's only label on screen) in a colour
// of its own: a sheet's text colour at half strength, which Qt gives it, is
// too pale for the high-contrast look. Does nothing in the default look.
void keepPlaceholderLegible(QLineEdit *edit);

// Every sheet in both looks, with the colour of the surface the widget
// stands on (for the contrast of edges, and of text without a fill).
struct SheetPair {
    const char *name;
    const char *defaultSheet;
    const char *highContrastSheet;
    const char *surface;
};
extern const std::array<SheetPair, 17> sheets;

// The badge colours of both looks: default, high contrast.
extern const std::array<std::array<const char *, 2>, 5> badgeColours;

// The placeholder colour of the high-contrast look (on white).
inline constexpr char highContrastPlaceholder[] = "#475569";

} // namespace Look

#endif // VDI_LOOK_H
