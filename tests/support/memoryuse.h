#ifndef VDI_TEST_MEMORYUSE_H
#define VDI_TEST_MEMORYUSE_H

#include <QtGlobal>

// What this process holds in memory, for the tests that bound it, in KiB.
//
// The ordinary build reads the resident size from /proc. Under
// AddressSanitizer that size is not the program's memory: the sanitizer keeps
// freed blocks resident in its quarantine, by an amount that depends on the
// threads and the timing, so there the figures are the bytes the program has
// allocated and not freed, which are the same on one core or fifteen.
// Every figure is 0 where it cannot be measured (Windows).
namespace MemoryUse {

// What the process holds now.
qint64 currentKiB();

// Starts the peak afresh: peakKiB() is then the most the process held since.
void resetPeak();
qint64 peakKiB();

// "resident" or "allocated": what the figures count, for the test's log line.
const char *measure();

} // namespace MemoryUse

#endif // VDI_TEST_MEMORYUSE_H
