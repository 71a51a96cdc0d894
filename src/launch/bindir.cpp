#include "launch/bindir.h"

#include <QDir>
#include <QFileInfo>

namespace {

// True for the root of a volume, also when the path leads there by ".." or
// through a link, or climbs above it ("/..", "C:/..").
bool isVolumeRoot(const QString &cleanAbsolutePath)
{
    if (QDir(cleanAbsolutePath).isRoot() || cleanAbsolutePath.split(QLatin1Char('/')).contains(QLatin1String("..")))
        return true;
    const QString canonical = QFileInfo(cleanAbsolutePath).canonicalFilePath();
    return !canonical.isEmpty() && QDir(canonical).isRoot();
}

} // namespace

QString findBinDir(const QString &appDir)
{
    // "" is the working directory.
    const QString start =
        QDir::cleanPath(QFileInfo(appDir.isEmpty() ? QStringLiteral(".") : appDir).absoluteFilePath());
    if (isVolumeRoot(start))
        return QString();

    QDir level(start);
    while (!isVolumeRoot(level.path())) {
        const QString candidate = level.filePath(QStringLiteral("bin"));
        if (QFileInfo::exists(candidate))
            return QFileInfo(candidate).absoluteFilePath();
        if (!level.cdUp())
            break;
    }
    return start + QStringLiteral("/bin");
}
