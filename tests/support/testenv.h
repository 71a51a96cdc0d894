#ifndef VDI_TEST_TESTENV_H
#define VDI_TEST_TESTENV_H

#include <QByteArray>
#include <QString>

// Test isolation: the settings store and the data directories are the test
// locations of QStandardPaths, emptied before each test.
namespace TestEnv {

// Turns on the test locations; call once, before the first window is built.
void enableTestLocations();

// Empties the settings store "VDIClient"/"Login" and the application data
// directory.
void resetStore();

// The path of the settings file on this platform (native format, user scope).
QString settingsFilePath();

// Everything the settings store holds, as raw as the platform keeps it: the
// settings file's bytes, or on Windows every value name and value of the
// registry key HKEY_CURRENT_USER\Software\VDIClient\Login (strings both as
// UTF-8 and as the registry's UTF-16), read with the registry's own API.
QByteArray storeContent();

#ifdef Q_OS_WIN
// One string value of that registry key, read with the registry's own API;
// a null string when there is none.
QString registryValue(const QString &name);

// The user's local application data folder as the shell names it, with "/"
// separators.
QString localAppDataFolder();
#endif

} // namespace TestEnv

#endif // VDI_TEST_TESTENV_H
