// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_PROCESSLOCK_H
#define CREDVAULT_PROCESSLOCK_H

#include "credvault_export.h"

#include <QString>

namespace Credvault {

/// An exclusive lock that processes take on a file for as long as the object
/// lives. The kernel releases it when its process dies, so a crash leaves
/// nothing stale behind; the file itself stays, empty, for the next taker.
class CREDVAULT_EXPORT ProcessLock
{
public:
    enum Result {
        Locked,
        Busy, ///< another process holds the lock: try again later
        Unavailable, ///< the file can be neither made nor opened
        NotAFile, ///< something other than a regular file is in the lock file's place
    };

    ProcessLock() = default;
    ~ProcessLock();

    /// Takes the lock on @p fileName without waiting, making the file, and
    /// the directory it goes in, when they are missing.
    Result tryLock(const QString &fileName);

    /// The system's open file that holds a lock: a descriptor, or a HANDLE on Windows.
    using Handle = qintptr;

private:
    Q_DISABLE_COPY(ProcessLock)

    /// Opens @p fileName, as tryLock() says, and locks it without waiting.
    static Result lockFile(const QString &fileName, Handle *handle);
    /// Closes a file that lockFile() locked, which releases the lock.
    static void releaseFile(Handle handle);

    QString fileName; ///< set once locked
};

} // namespace Credvault

#endif // CREDVAULT_PROCESSLOCK_H
