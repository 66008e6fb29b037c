// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_PROCESSLOCK_H
#define CREDVAULT_PROCESSLOCK_H

#include "credvault_export.h"

#include <QString>

#include <chrono>

namespace Credvault {

/// An exclusive lock that processes take on a file for as long as the object
/// lives. The kernel releases it when its process dies, so a crash leaves
/// nothing stale behind; the file itself stays, empty, for the next taker.
class CREDVAULT_EXPORT ProcessLock
{
public:
    enum Result {
        Locked,
        TimedOut, ///< another process held the lock for the whole time
        Unavailable, ///< the file cannot be opened or locked at all
    };

    ProcessLock() = default;
    ~ProcessLock();

    Result lock(const QString &fileName, std::chrono::milliseconds timeout);

private:
    Q_DISABLE_COPY(ProcessLock)

    QString fileName; ///< set once locked
};

} // namespace Credvault

#endif // CREDVAULT_PROCESSLOCK_H
