// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_JOBWORKER_H
#define CREDVAULT_JOBWORKER_H

#include "credvault_export.h"

#include <QtGlobal>

#include <atomic>
#include <memory>

QT_BEGIN_NAMESPACE
class QThreadPool;
QT_END_NAMESPACE

namespace Credvault {

/// The library's one worker thread, which runs the work phase of jobs when
/// background execution is on.
class CREDVAULT_EXPORT JobWorker
{
public:
    /// A pool of one thread: work runs there one job at a time, in order.
    /// Made on first use and waited for when the application goes away.
    static QThreadPool *threadPool();
};

/// What a job's work phase may ask while it runs.
class CREDVAULT_EXPORT WorkContext
{
public:
    /// For work that runs at once, on the job's thread: its job cannot go away meanwhile.
    WorkContext() = default;
    /// For work on the worker: @p stopped turns true once the job has been
    /// deleted or cancelled, or its thread has ended.
    explicit WorkContext(std::shared_ptr<const std::atomic<bool>> stopped);

    /// True once the job has been deleted or cancelled, or its thread has
    /// ended. From then on the work stores nothing more; a store that has
    /// begun is finished.
    bool runStopped() const;

private:
    /// Empty for work that runs at once.
    std::shared_ptr<const std::atomic<bool>> m_stopped;
};

} // namespace Credvault

#endif // CREDVAULT_JOBWORKER_H
