// SPDX-License-Identifier: BSD-3-Clause
#include "processlock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Credvault {

namespace {

// The locks this process holds, by file name. flock() locks belong to an open
// file, so a second open by the same process would wait for itself: a lock
// that is held already is shared instead. Jobs never overlap, but the end of
// one job and the start of the next may meet while the first lets go.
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

int openLockFile(const QByteArray &path)
{
    int fd = -1;
    do {
        // Never through a link: a link planted there would make us create or
        // lock a file of someone else's choosing.
        fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    } while (fd < 0 && errno == EINTR);
    return fd;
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

ProcessLock::Result ProcessLock::tryLock(const QString &name)
{
    Q_ASSERT(fileName.isEmpty());
    if (shareHeldLock(name)) {
        fileName = name;
        return Locked;
    }

    const QByteArray path = QFile::encodeName(name);
    int fd = openLockFile(path);
    if (fd < 0 && errno == ENOENT) {
        // The settings' directory is not there yet; the settings write would
        // make it, so the lock that guards that write does too.
        if (QDir().mkpath(QFileInfo(name).absolutePath()))
            fd = openLockFile(path);
    }
    if (fd < 0)
        return errno == ELOOP || errno == EISDIR ? NotAFile : Unavailable;

    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return NotAFile;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        return error == EWOULDBLOCK || error == EINTR ? Busy : Unavailable;
    }

    QMutexLocker locker(&heldLocksMutex);
    heldLocks.insert(name, HeldLock {fd, 1});
    fileName = name;
    return Locked;
}

} // namespace Credvault
