/*
 * Empties and reads back the places where the client keeps its data, so that a test can start
 * blank and then inspect what was stored. Reading goes around QSettings: on Windows through the
 * registry functions, elsewhere by loading the settings file as plain bytes.
 */
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>

#ifdef Q_OS_WIN
#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <vector>
#endif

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
    // Depends on enableTestLocations() having been called: without test mode this is the user's
    // real data folder, and it is deleted whole.
    const QString appData = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    // An empty path would make QDir mean the current directory, and that would be removed instead.
    if (!appData.isEmpty())
        QDir(appData).removeRecursively();
}

QString settingsFilePath()
{
    QSettings settings(QStringLiteral("VDIClient"), QStringLiteral("Login"));
    return settings.fileName();
}

#ifdef Q_OS_WIN
namespace {

const wchar_t kLoginKey[] = L"Software\\VDIClient\\Login";

} // namespace

QByteArray storeContent()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kLoginKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return QByteArray();
    QByteArray content;
    for (DWORD index = 0;; ++index) {
        std::vector<wchar_t> name(16384);
        std::vector<BYTE> data(1 << 16);
        // Both sizes are set again for each value, because the call overwrites them with the
        // lengths it found.
        DWORD nameSize = DWORD(name.size());
        DWORD dataSize = DWORD(data.size());
        DWORD type = 0;
        if (RegEnumValueW(key, index, name.data(), &nameSize, nullptr, &type, data.data(), &dataSize) != ERROR_SUCCESS)
            break;
        content += QString::fromWCharArray(name.data(), int(nameSize)).toUtf8() + '=';
        const QByteArray raw(reinterpret_cast<const char *>(data.data()), int(dataSize));
        // In UTF-16 a plain byte search would miss a word, hence the UTF-8 copy. The size is in
        // bytes: "demo" with its terminator takes 10, which gives 5 characters.
        if (type == REG_SZ || type == REG_EXPAND_SZ)
            content +=
                QString::fromWCharArray(reinterpret_cast<const wchar_t *>(data.data()), int(dataSize / sizeof(wchar_t)))
                    .toUtf8() +
                '\n';
        content += raw + '\n';
    }
    RegCloseKey(key);
    return content;
}

QString registryValue(const QString &name)
{
    std::vector<wchar_t> data(1 << 15);
    // Counted in bytes, not characters: 32768 characters make 65536.
    DWORD size = DWORD(data.size() * sizeof(wchar_t));
    const std::wstring valueName = name.toStdWString();
    if (RegGetValueW(HKEY_CURRENT_USER, kLoginKey, valueName.c_str(), RRF_RT_REG_SZ, nullptr, data.data(), &size) !=
        ERROR_SUCCESS)
        return QString();
    // No length is needed, as RegGetValueW ends the strings it returns with a null.
    return QString::fromWCharArray(data.data());
}

QString localAppDataFolder()
{
    PWSTR path = nullptr;
    if (SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &path) != S_OK)
        return QString();
    const QString folder = QDir::fromNativeSeparators(QString::fromWCharArray(path));
    // The shell allocated the path and the caller must free it, which is done after the text has
    // been copied.
    CoTaskMemFree(path);
    return folder;
}
#else
QByteArray storeContent()
{
    QFile file(settingsFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}
#endif

} // namespace TestEnv
