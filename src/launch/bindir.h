#ifndef VDI_BINDIR_H
#define VDI_BINDIR_H

#include <QString>

// The folder that holds the remote-desktop client: the entry "bin" in
// appDir, else in the nearest directory above it. A "bin" that lies directly
// in the root of a volume is never taken: on a shared machine any user may
// create one there, and a program planted in it would run for everybody.
// When none is found the result is the program's folder + "/bin", which does
// not exist, so the start fails. Empty when the program's folder is itself
// the root of a volume (or a path or link that leads there, such as
// "/usr/.."), since no folder in it may be taken: the caller then has no
// program to start.
QString findBinDir(const QString &appDir);

#endif // VDI_BINDIR_H
