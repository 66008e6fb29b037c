// SPDX-License-Identifier: BSD-3-Clause
#include "memoryprobe.h"

#include <QFile>

#include <malloc.h>

namespace Credvault::Bench {

namespace {

// Reads the process's resident size and its peak from /proc/self/status, and heap figures from
// glibc's mallinfo2. The status values are in KiB and the heap values in bytes. A status field
// that can't be read gives -1.
qint64 statusValueKiB(const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    const QByteArray prefix = field + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        // The prefix includes the colon, so a field whose name merely starts the same way doesn't
        // match.
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

} // namespace

qint64 MemoryProbe::residentKiB()
{
    return statusValueKiB("VmRSS");
}

qint64 MemoryProbe::peakResidentKiB()
{
    return statusValueKiB("VmHWM");
}

bool MemoryProbe::resetPeak()
{
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}

qint64 MemoryProbe::heapInUse()
{
    return qint64(mallinfo2().uordblks);
}

qint64 MemoryProbe::mappedBlocks()
{
    return qint64(mallinfo2().hblkhd);
}

void MemoryProbe::releaseFreeMemory()
{
    malloc_trim(0);
}

} // namespace Credvault::Bench
