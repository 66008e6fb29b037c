// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_BENCH_MEMORYPROBE_H
#define CREDVAULT_BENCH_MEMORYPROBE_H

#include <QtGlobal>

namespace Credvault::Bench {

// The process's memory as Linux and glibc's allocator see it.
class MemoryProbe
{
public:
    // Resident set size and its peak since the last resetPeak(), from /proc/self/status.
    static qint64 residentKiB();
    static qint64 peakResidentKiB();
    // Starts a new peak at the current resident size (Linux 4.0 and later);
    // false when the kernel refused.
    static bool resetPeak();

    // Bytes in allocated heap blocks (mallinfo2's uordblks): unlike the
    // resident size, it falls as soon as memory is freed.
    static qint64 heapInUse();
    // Bytes in blocks that the allocator mapped on their own (mallinfo2's
    // hblkhd): large buffers, which uordblks leaves out.
    static qint64 mappedBlocks();

    // Hands the allocator's free pages back to the system (malloc_trim), so
    // that the resident size shows what is still allocated.
    static void releaseFreeMemory();
};

} // namespace Credvault::Bench

#endif
