/*
 * Maps a machine's status text to a badge key and colour, and builds the badge declarations that
 * containerStyleSheet() wraps in rules.
 */
#include "vms/statusdisplay.h"

StatusDisplay statusDisplayFor(const QString &status)
{
    // A status added here must also join the list in containerStyleSheet(), or its key matches no
    // badge rule.
    if (status == QLatin1String("running"))
        return {QStringLiteral("status_running"), QStringLiteral("#10b981")};
    if (status == QLatin1String("stopped"))
        return {QStringLiteral("status_stopped"), QStringLiteral("#ef4444")};
    if (status == QLatin1String("paused"))
        return {QStringLiteral("status_paused"), QStringLiteral("#f59e0b")};
    // Empty text ends here too; containerStyleSheet() passes "" to get this look's rule.
    return {QStringLiteral("status_unknown"), QStringLiteral("#dc3545")};
}

QString newBadgeStyle(const QString &colour)
{
    return QLatin1String("font-size: 14px;font-weight: bold;color: ") + colour +
           QLatin1String(";padding: 8px 15px;background-color: white;border-radius: 6px;border: 2px solid ") + colour +
           QLatin1String(";");
}

QString updatedBadgeStyle(const QString &colour)
{
    // Bare declarations: the caller adds selector and braces.
    return QLatin1String("font-size: 13px;color: ") + colour +
           QLatin1String(";padding: 5px 10px;background-color: white;border-radius: 6px;border: 1px solid ") + colour +
           QLatin1String(";");
}
