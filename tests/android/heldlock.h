// SPDX-License-Identifier: BSD-3-Clause
#ifndef HELDLOCK_H
#define HELDLOCK_H

#include <QFile>
#include <QString>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

// Holds the lock as another process would: flock() locks belong to an open
// file, so this descriptor shuts out the library's own of this process too.
class HeldLock
{
public:
    explicit HeldLock(const QString &lockFile)
        : fd(::open(QFile::encodeName(lockFile).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
        if (fd >= 0 && ::flock(fd, LOCK_EX) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~HeldLock() { release(); }
    bool isHeld() const { return fd >= 0; }
    void release()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }

private:
    int fd;
};

#endif // HELDLOCK_H
