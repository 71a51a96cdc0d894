#ifndef VDI_TEST_TESTENV_H
#define VDI_TEST_TESTENV_H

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

} // namespace TestEnv

#endif // VDI_TEST_TESTENV_H
