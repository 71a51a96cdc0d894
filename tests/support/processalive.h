#ifndef VDI_TEST_PROCESSALIVE_H
#define VDI_TEST_PROCESSALIVE_H

#include <QtGlobal>

// True while the process with this id runs (on Windows: has not ended yet).
bool processAlive(qint64 pid);

#endif // VDI_TEST_PROCESSALIVE_H
