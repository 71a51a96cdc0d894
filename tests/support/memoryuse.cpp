#include "memoryuse.h"

#include <QByteArray>
#include <QFile>

#include <atomic>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define VDI_MEMORY_ALLOCATED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VDI_MEMORY_ALLOCATED 1
#endif
#endif

#ifdef VDI_MEMORY_ALLOCATED
// The sanitizer's allocator interface (its header comes with clang only).
extern "C" {
size_t __sanitizer_get_current_allocated_bytes();
size_t __sanitizer_get_allocated_size(const volatile void *pointer);
int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void *, size_t),
                                              void (*freeHook)(const volatile void *));
}
#endif

namespace {

#ifdef VDI_MEMORY_ALLOCATED

// The allocated bytes as the hooks follow them from resetPeak on, and their
// peak. Every allocation and release of every thread passes the hooks.
std::atomic<qint64> heldBytes{0};
std::atomic<qint64> peakBytes{0};
std::atomic<bool> following{false};

void raisePeak(qint64 held)
{
    qint64 peak = peakBytes.load(std::memory_order_relaxed);
    while (held > peak && !peakBytes.compare_exchange_weak(peak, held, std::memory_order_relaxed)) {
    }
}

void onMalloc(const volatile void *, size_t size)
{
    if (following.load(std::memory_order_relaxed))
        raisePeak(heldBytes.fetch_add(qint64(size), std::memory_order_relaxed) + qint64(size));
}

void onFree(const volatile void *pointer)
{
    // The block is still allocated while its free hook runs.
    if (following.load(std::memory_order_relaxed))
        heldBytes.fetch_sub(qint64(__sanitizer_get_allocated_size(pointer)), std::memory_order_relaxed);
}

#else

qint64 statusFieldKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray name(field);
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(name))
            return line.mid(name.size()).trimmed().split(' ').first().toLongLong();
    }
    return 0;
}

#endif

} // namespace

namespace MemoryUse {

qint64 currentKiB()
{
#ifdef VDI_MEMORY_ALLOCATED
    return qint64(__sanitizer_get_current_allocated_bytes() / 1024);
#else
    return statusFieldKiB("VmRSS:");
#endif
}

void resetPeak()
{
#ifdef VDI_MEMORY_ALLOCATED
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
    if (!installed)
        return;
    following = false;
    const auto held = qint64(__sanitizer_get_current_allocated_bytes());
    heldBytes = held;
    peakBytes = held;
    following = true;
#else
    // Writing 5 to clear_refs starts the peak resident size (VmHWM) afresh.
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
#endif
}

qint64 peakKiB()
{
#ifdef VDI_MEMORY_ALLOCATED
    return following ? peakBytes.load() / 1024 : 0;
#else
    return statusFieldKiB("VmHWM:");
#endif
}

const char *measure()
{
#ifdef VDI_MEMORY_ALLOCATED
    return "allocated";
#else
    return "resident";
#endif
}

} // namespace MemoryUse
