// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_JOBWORKER_H
#define CREDVAULT_JOBWORKER_H

#include "credvault_export.h"

#include <QFuture>

#include <optional>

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
    /// For work on the worker, which @p future follows.
    explicit WorkContext(const QFuture<void> &future);

    /// True once the job has been deleted. From then on the work stores
    /// nothing more; a store that has begun is finished.
    bool jobDeleted() const;

private:
    /// Empty for work that runs at once: a default-constructed QFuture allocates.
    std::optional<QFuture<void>> m_future;
};

} // namespace Credvault

#endif // CREDVAULT_JOBWORKER_H
