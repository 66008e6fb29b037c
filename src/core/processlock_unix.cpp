// SPDX-License-Identifier: BSD-3-Clause
#include "processlock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Credvault {

namespace {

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

ProcessLock::Result ProcessLock::lockFile(const QString &name, Handle *handle)
{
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
    *handle = fd;
    return Locked;
}

void ProcessLock::releaseFile(Handle handle)
{
    ::close(int(handle));
}

} // namespace Credvault
