// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_JOBWORKER_H
#define CREDVAULT_JOBWORKER_H

#include "credvault_export.h"

#include <functional>

namespace Credvault {

class Job;

/// Runs the slow part of jobs (keystore and cipher work) on one thread of its
/// own, one step at a time, when background execution is on.
class CREDVAULT_EXPORT JobWorker
{
public:
    /// Runs @p work on the worker thread, then @p done from the event loop of
    /// @p job's thread, unless @p job has been destroyed by then. @p work must
    /// touch nothing of the job, its settings or any QObject. @p done is
    /// released on the job's thread, and only after @p work has returned, so
    /// @p work may use what @p done keeps alive.
    static void run(Job *job, std::function<void()> work, std::function<void()> done);
};

} // namespace Credvault

#endif // CREDVAULT_JOBWORKER_H
