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

#ifdef Q_OS_WIN
#include <windows.h>
#elif defined(VDI_HAVE_GIO)
#include <gio/gio.h>
#endif

namespace Look {

namespace {

bool highContrastInUse = false;

#if defined(VDI_HAVE_GIO)
// A boolean or string key of an installed GSettings schema; false or empty
// where the schema or the key is missing (no GNOME).
GSettings *openSchema(const char *schemaId, const char *key)
{
    GSettingsSchemaSource *source = g_settings_schema_source_get_default();
    if (!source)
        return nullptr;
    GSettingsSchema *schema = g_settings_schema_source_lookup(source, schemaId, TRUE);
    if (!schema)
        return nullptr;
    GSettings *settings = nullptr;
    if (g_settings_schema_has_key(schema, key))
        settings = g_settings_new_full(schema, nullptr, nullptr);
    g_settings_schema_unref(schema);
    return settings;
}

bool gnomeAsksHighContrast()
{
    bool on = false;
    if (GSettings *a11y = openSchema("org.gnome.desktop.a11y.interface", "high-contrast")) {
        on = g_settings_get_boolean(a11y, "high-contrast");
        g_object_unref(a11y);
    }
    if (GSettings *interface = on ? nullptr : openSchema("org.gnome.desktop.interface", "gtk-theme")) {
        gchar *theme = g_settings_get_string(interface, "gtk-theme");
        on = theme && QString::fromUtf8(theme).contains(QLatin1String("HighContrast"), Qt::CaseInsensitive);
        g_free(theme);
        g_object_unref(interface);
    }
    return on;
}
#endif

// Keeps a line edit's placeholder colour after every polish (the style
// sheet sets the palette anew each time).
class PlaceholderColour : public QObject
{
public:
    explicit PlaceholderColour(QLineEdit *edit) : QObject(edit), edit(edit) { edit->installEventFilter(this); }

    void apply()
    {
        const QColor wanted = QColor::fromString(QLatin1String(highContrastPlaceholder));
        QPalette palette = edit->palette();
        bool changed = false;
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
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
    contrast.cbSize = sizeof(contrast);
    return SystemParametersInfoW(SPI_GETHIGHCONTRAST, contrast.cbSize, &contrast, 0) &&
           (contrast.dwFlags & HCF_HIGHCONTRASTON);
#elif defined(VDI_HAVE_GIO)
    return gnomeAsksHighContrast();
#else
    return false;
#endif
}

QString sheet(const char *defaultSheet)
{
    if (highContrastInUse) {
        for (const SheetPair &pair : sheets) {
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
            if (defaultColour == QLatin1String(colours[0]))
                return QLatin1String(colours[1]);
        }
    }
    return defaultColour;
}

void keepPlaceholderLegible(QLineEdit *edit)
{
    if (!highContrastInUse || !edit)
        return;
    (new PlaceholderColour(edit))->apply();
}

} // namespace Look
