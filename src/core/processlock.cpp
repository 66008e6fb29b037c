// SPDX-License-Identifier: BSD-3-Clause
#include "processlock.h"

#include <QHash>
#include <QMutex>

namespace Credvault {

namespace {

// The locks this process holds, by file name. A lock belongs to an open file,
// so a second open by the same process would wait for itself: a lock that is
// held already is shared instead. Jobs never overlap, but the end of one job
// and the start of the next may meet while the first lets go.
struct HeldLock
{
    ProcessLock::Handle handle = 0;
    int users = 0;
};
QMutex heldLocksMutex;
QHash<QString, HeldLock> heldLocks;

} // namespace

ProcessLock::~ProcessLock()
{
    if (fileName.isEmpty())
        return;
    QMutexLocker locker(&heldLocksMutex);
    const auto held = heldLocks.find(fileName);
    if (held != heldLocks.end() && --held->users == 0) {
        // Closing the file releases the lock, as the system does for a
        // process that dies.
        releaseFile(held->handle);
        heldLocks.erase(held);
    }
}

ProcessLock::Result ProcessLock::tryLock(const QString &name)
{
    Q_ASSERT(fileName.isEmpty());
    {
        QMutexLocker locker(&heldLocksMutex);
        const auto held = heldLocks.find(name);
        if (held != heldLocks.end()) {
            ++held->users;
            fileName = name;
            return Locked;
        }
    }
    Handle handle = 0;
    const Result result = lockFile(name, &handle);
    if (result != Locked)
        return result;
    QMutexLocker locker(&heldLocksMutex);
    heldLocks.insert(name, HeldLock {handle, 1});
    fileName = name;
    return Locked;
}

} // namespace Credvault
