/*
 * Holds one process-wide flag, high contrast or not, and answers styling questions from it. The
 * flag comes from the stored setting or, when that says neither on nor off, from the platform: a
 * system call on Windows, GNOME's settings read through a library loaded at run time elsewhere.
 * Sheets and badge colours are then translated through tables that pair a default value with its
 * high-contrast counterpart; without a match, or in the default look, the argument comes back as
 * it was. The flag is read at each call, so a widget styled before it changes keeps its earlier
 * look.
 */
#include "app/look.h"

#include "app/highcontraststyles.h"
#include "app/styles.h"
#include "vms/statusdisplay.h"

#include <QColor>
#include <QEvent>
#include <QLineEdit>
#include <QObject>
#include <QPalette>
#include <QSettings>

#include <algorithm>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <QLibrary>
#include <QStringList>
#endif

namespace Look {

namespace {

// False until decide() or setHighContrast() runs, so a lookup made earlier gets the default look.
// It has no lock.
bool highContrastInUse = false;

#ifndef Q_OS_WIN
// GNOME's settings, read through GIO's GSettings. GIO is loaded only on a
// desktop of GNOME's family, where it is in the process already or at hand:
// linked in, it and its six libraries would slow every start-up elsewhere.
class GnomeSettings
{
public:
    // An early return leaves every pointer null; loaded() is then false and the readers give false
    // or an empty string.
    GnomeSettings()
    {
        // "ubuntu:GNOME" becomes "ubuntu" and "gnome", and one match is enough. An unset variable
        // gives an empty list, for which none_of is true, so nothing is loaded.
        const QStringList desktops =
            qEnvironmentVariable("XDG_CURRENT_DESKTOP").toLower().split(QLatin1Char(':'), Qt::SkipEmptyParts);
        const QStringList family{QStringLiteral("gnome"), QStringLiteral("unity"), QStringLiteral("budgie"),
                                 QStringLiteral("pantheon")};
        if (std::none_of(desktops.cbegin(), desktops.cend(),
                         [&](const QString &name) { return family.contains(name); }))
            return;
        QLibrary gio(QStringLiteral("gio-2.0"), 0);
        // The library stays loaded: GLib's types cannot be unloaded.
        if (!gio.load())
            return;
        resolve(gio, "g_settings_schema_source_get_default", defaultSource);
        resolve(gio, "g_settings_schema_source_lookup", lookup);
        resolve(gio, "g_settings_schema_has_key", hasKey);
        resolve(gio, "g_settings_new_full", newSettings);
        resolve(gio, "g_settings_schema_unref", unrefSchema);
        resolve(gio, "g_settings_get_boolean", getBoolean);
        resolve(gio, "g_settings_get_string", getString);
        resolve(gio, "g_free", freeText);
        resolve(gio, "g_object_unref", unrefObject);
    }

    // All nine functions or none: a library that lacks one symbol counts as not loaded, so the
    // code behind this check calls them without testing each.
    bool loaded() const
    {
        return defaultSource && lookup && hasKey && newSettings && unrefSchema && getBoolean && getString && freeText &&
               unrefObject;
    }

    // A boolean key of an installed schema; false where the schema or the
    // key is missing.
    bool boolean(const char *schemaId, const char *key) const
    {
        bool value = false;
        if (void *settings = open(schemaId, key)) {
            value = getBoolean(settings, key) != 0;
            unrefObject(settings);
        }
        return value;
    }

    // A string key of an installed schema; empty where it is missing.
    QString text(const char *schemaId, const char *key) const
    {
        QString value;
        if (void *settings = open(schemaId, key)) {
            // The string belongs to the caller: it is copied into the QString before g_free
            // releases it.
            if (char *raw = getString(settings, key)) {
                value = QString::fromUtf8(raw);
                freeText(raw);
            }
            unrefObject(settings);
        }
        return value;
    }

private:
    // The cast takes its type from the member passed in, so the compiler cannot check it against
    // the library: each member's declared signature must match GIO's. A symbol that is not found
    // leaves null.
    template <typename Function> static void resolve(QLibrary &library, const char *name, Function &function)
    {
        function = reinterpret_cast<Function>(library.resolve(name));
    }

    // Returns a settings object the caller must unref, or null. GIO ends the whole program when
    // asked for a schema or key that is not installed, so both are looked up before the object is
    // made and read.
    void *open(const char *schemaId, const char *key) const
    {
        if (!loaded())
            return nullptr;
        void *source = defaultSource();
        // The 1 makes the lookup search the parent sources too. The default source itself is null
        // where no schemas are installed.
        void *schema = source ? lookup(source, schemaId, 1) : nullptr;
        if (!schema)
            return nullptr;
        // The settings object keeps its own reference to the schema, so ours is dropped whether or
        // not the key was there.
        void *settings = hasKey(schema, key) ? newSettings(schema, nullptr, nullptr) : nullptr;
        unrefSchema(schema);
        return settings;
    }

    // GIO's functions, with its opaque types as void pointers and its
    // gboolean as int.
    void *(*defaultSource)() = nullptr;
    void *(*lookup)(void *, const char *, int) = nullptr;
    int (*hasKey)(void *, const char *) = nullptr;
    void *(*newSettings)(void *, void *, const char *) = nullptr;
    void (*unrefSchema)(void *) = nullptr;
    int (*getBoolean)(void *, const char *) = nullptr;
    char *(*getString)(void *, const char *) = nullptr;
    void (*freeText)(void *) = nullptr;
    void (*unrefObject)(void *) = nullptr;
};

bool gnomeAsksHighContrast()
{
    const GnomeSettings gnome;
    if (!gnome.loaded())
        return false;
    // The theme name is read only when the switch is off or missing; a name such as
    // "HighContrastInverse" matches too.
    return gnome.boolean("org.gnome.desktop.a11y.interface", "high-contrast") ||
           gnome.text("org.gnome.desktop.interface", "gtk-theme")
               .contains(QLatin1String("HighContrast"), Qt::CaseInsensitive);
}
#endif

// Keeps a line edit's placeholder colour after every polish (the style
// sheet sets the palette anew each time).
class PlaceholderColour : public QObject
{
public:
    // The edit is also the parent, so this filter is deleted with it and the pointer does not
    // outlive the widget.
    explicit PlaceholderColour(QLineEdit *edit) : QObject(edit), edit(edit) { edit->installEventFilter(this); }

    void apply()
    {
        const QColor wanted = QColor::fromString(QLatin1String(highContrastPlaceholder));
        QPalette palette = edit->palette();
        bool changed = false;
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            // setPalette() raises another PaletteChange, which comes back here through the event
            // filter. On that second pass the colours already match and nothing is set; without
            // this comparison the calls would not end.
            if (palette.color(group, QPalette::PlaceholderText) != wanted) {
                palette.setColor(group, QPalette::PlaceholderText, wanted);
                changed = true;
            }
        }
        if (changed)
            edit->setPalette(palette);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == edit && (event->type() == QEvent::PaletteChange || event->type() == QEvent::Polish))
            apply();
        return QObject::eventFilter(watched, event);
    }

private:
    QLineEdit *edit;
};

} // namespace

// sheet() finds a row by the address in its second column, so that column must hold the very
// constants callers pass.
const std::array<SheetPair, 17> sheets = {{
    {"gradientBackground", Styles::gradientBackground, HighContrastStyles::gradientBackground, "#dbeafe"},
    {"panel", Styles::panel, HighContrastStyles::panel, "#dbeafe"},
    {"title", Styles::title, HighContrastStyles::title, "#f5f7fa"},
    {"input", Styles::input, HighContrastStyles::input, "#f5f7fa"},
    {"checkBox", Styles::checkBox, HighContrastStyles::checkBox, "#f5f7fa"},
    {"languageButton", Styles::languageButton, HighContrastStyles::languageButton, "#f5f7fa"},
    {"menu", Styles::menu, HighContrastStyles::menu, "#ffffff"},
    {"loginButton", Styles::loginButton, HighContrastStyles::loginButton, "#f5f7fa"},
    {"message", Styles::message, HighContrastStyles::message, "#f5f7fa"},
    {"box", Styles::box, HighContrastStyles::box, "#f5f7fa"},
    {"listButton", Styles::listButton, HighContrastStyles::listButton, "#f5f7fa"},
    {"status", Styles::status, HighContrastStyles::status, "#f5f7fa"},
    {"cardScroll", Styles::cardScroll, HighContrastStyles::cardScroll, "#f5f7fa"},
    {"card", Styles::card, HighContrastStyles::card, "#f5f7fa"},
    {"cardFocus", Styles::cardFocus, HighContrastStyles::cardFocus, "#f5f7fa"},
    {"cardName", Styles::cardName, HighContrastStyles::cardName, "#f5f7fa"},
    {"cardButton", Styles::cardButton, HighContrastStyles::cardButton, "#f5f7fa"},
}};

// New card, running, stopped, paused, unknown; each badge is white with its
// colour as text and border.
const std::array<std::array<const char *, 2>, 5> badgeColours = {{
    {newBadgeColour, "#475569"},
    {"#10b981", "#047857"},
    {"#ef4444", "#b91c1c"},
    {"#f59e0b", "#b45309"},
    {"#dc3545", "#9f1239"},
}};

void decide()
{
    // " ON " counts as "on". Other values, such as "true" or none, leave the choice to the
    // platform, which is not asked at all when the setting decides.
    const QString forced = QSettings(QStringLiteral("VDIClient"), QStringLiteral("Login"))
                               .value(QStringLiteral("highContrast"))
                               .toString()
                               .trimmed()
                               .toLower();
    if (forced == QLatin1String("on"))
        highContrastInUse = true;
    else if (forced == QLatin1String("off"))
        highContrastInUse = false;
    else
        highContrastInUse = platformAsksHighContrast();
}

bool highContrast()
{
    return highContrastInUse;
}

void setHighContrast(bool on)
{
    highContrastInUse = on;
}

bool platformAsksHighContrast()
{
#ifdef Q_OS_WIN
    HIGHCONTRASTW contrast{};
    // Windows requires the structure's size to be filled in before the call. A failed call counts
    // as no high contrast.
    contrast.cbSize = sizeof(contrast);
    return SystemParametersInfoW(SPI_GETHIGHCONTRAST, contrast.cbSize, &contrast, 0) &&
           (contrast.dwFlags & HCF_HIGHCONTRASTON);
#else
    return gnomeAsksHighContrast();
#endif
}

QString sheet(const char *defaultSheet)
{
    if (highContrastInUse) {
        for (const SheetPair &pair : sheets) {
            // Compares pointers, not text: a copy of a sheet with the same characters finds no row
            // and is returned unchanged.
            if (pair.defaultSheet == defaultSheet)
                return QLatin1String(pair.highContrastSheet);
        }
    }
    return QLatin1String(defaultSheet);
}

QString badgeColour(const QString &defaultColour)
{
    if (highContrastInUse) {
        for (const auto &colours : badgeColours) {
            // Compares text, case included: "#10b981" gives "#047857", while "#10B981" would come
            // back unchanged.
            if (defaultColour == QLatin1String(colours[0]))
                return QLatin1String(colours[1]);
        }
    }
    return defaultColour;
}

// Call it after the look is decided and once per edit, since each call adds another filter.
void keepPlaceholderLegible(QLineEdit *edit)
{
    if (!highContrastInUse || !edit)
        return;
    (new PlaceholderColour(edit))->apply();
}

} // namespace Look
