#include "testenv.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

namespace TestEnv {

void enableTestLocations()
{
    QStandardPaths::setTestModeEnabled(true);
}

void resetStore()
{
    {
        QSettings settings(QStringLiteral("VDIClient"), QStringLiteral("Login"));
        settings.clear();
        settings.sync();
    }
    const QString appData = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (!appData.isEmpty())
        QDir(appData).removeRecursively();
}

QString settingsFilePath()
{
    QSettings settings(QStringLiteral("VDIClient"), QStringLiteral("Login"));
    return settings.fileName();
}

} // namespace TestEnv
