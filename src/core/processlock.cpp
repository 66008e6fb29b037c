// SPDX-License-Identifier: BSD-3-Clause
#include "processlock.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace Credvault {

namespace {

// The locks this process holds, by file name. The queue already runs one job
// at a time; only a job deleted while its keystore step finishes on the
// worker overlaps with the next one, and that job writes nothing any more.
// So a process shares its lock rather than wait for itself.
struct HeldLock
{
    int fd = -1;
    int users = 0;
};
QMutex heldLocksMutex;
QHash<QString, HeldLock> heldLocks;

bool shareHeldLock(const QString &fileName)
{
    QMutexLocker locker(&heldLocksMutex);
    const auto held = heldLocks.find(fileName);
    if (held == heldLocks.end())
        return false;
    ++held->users;
    return true;
}

} // namespace

ProcessLock::~ProcessLock()
{
    if (fileName.isEmpty())
        return;
    QMutexLocker locker(&heldLocksMutex);
    const auto held = heldLocks.find(fileName);
    if (held != heldLocks.end() && --held->users == 0) {
        // Closing the descriptor releases the lock.
        ::close(held->fd);
        heldLocks.erase(held);
    }
}

ProcessLock::Result ProcessLock::lock(const QString &name, std::chrono::milliseconds timeout)
{
    if (shareHeldLock(name)) {
        fileName = name;
        return Locked;
    }

    const QByteArray path = QFile::encodeName(name);
    int fd = -1;
    do {
        fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return Unavailable;

    // Polled rather than blocking, so that a hung holder cannot hang us; the
    // short first waits keep a process that runs jobs back to back from
    // shutting the others out for long.
    const QDeadlineTimer deadline(timeout);
    std::chrono::milliseconds pause(1);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            break;
        if (errno != EWOULDBLOCK && errno != EINTR) {
            ::close(fd);
            return Unavailable;
        }
        if (deadline.hasExpired()) {
            ::close(fd);
            return TimedOut;
        }
        QThread::msleep(ulong(pause.count()));
        pause = std::min(pause * 2, std::chrono::milliseconds(16));
    }

    QMutexLocker locker(&heldLocksMutex);
    heldLocks.insert(name, HeldLock {fd, 1});
    fileName = name;
    return Locked;
}

} // namespace Credvault
