#ifndef VDI_BINDIR_H
#define VDI_BINDIR_H

#include <QString>

// The folder that holds the remote-desktop client: the entry "bin" in
// appDir, else in the nearest directory above it. A "bin" that lies directly
// in the root of a volume is never taken: on a shared machine any user may
// create one there, and a program planted in it would run for everybody.
// When none is found the result is appDir + "/bin", which does not exist, so
// the start fails.
QString findBinDir(const QString &appDir);

#endif // VDI_BINDIR_H
