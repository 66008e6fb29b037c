// SPDX-License-Identifier: BSD-3-Clause
#include "processlock.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace Credvault {

ProcessLock::~ProcessLock()
{
    // Closing the descriptor releases the lock.
    if (fd >= 0)
        ::close(fd);
}

ProcessLock::Result ProcessLock::lock(const QString &fileName, std::chrono::milliseconds timeout)
{
    const QByteArray path = QFile::encodeName(fileName);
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
            return Locked;
        if (errno != EWOULDBLOCK && errno != EINTR)
            break;
        if (deadline.hasExpired()) {
            ::close(fd);
            fd = -1;
            return TimedOut;
        }
        QThread::msleep(ulong(pause.count()));
        pause = std::min(pause * 2, std::chrono::milliseconds(16));
    }
    ::close(fd);
    fd = -1;
    return Unavailable;
}

} // namespace Credvault
