#include "launch/bindir.h"

#include <QDir>
#include <QFileInfo>

QString findBinDir(const QString &appDir)
{
    QDir level(appDir);
    while (!level.isRoot()) {
        if (QFileInfo::exists(level.filePath(QStringLiteral("bin"))))
            return QFileInfo(level.filePath(QStringLiteral("bin"))).absoluteFilePath();
        if (!level.cdUp())
            break;
    }
    return appDir + QStringLiteral("/bin");
}
