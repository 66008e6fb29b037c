// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_WORKPHASE_H
#define CREDVAULT_WORKPHASE_H

#include "credvault.h"
#include "jobtypes.h"
#include "jobworker.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPromise>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace Credvault {

/// The work phase of a job's runs. A run prepares on the job's thread; its
/// work runs on the library's worker with background execution, else at
/// once; and it applies the work's output on the job's thread and finishes.
/// The work gets its inputs by value and gives its output by value.
class CREDVAULT_EXPORT WorkPhase
{
public:
    /// @p context is the job's record: what is applied is applied on its thread.
    explicit WorkPhase(QObject *context);
    ~WorkPhase();

    /// Runs @p work, then calls @p apply on the job's thread with what it returned. Without
    /// background execution both happen at once. With it, @p work runs on the
    /// worker and must touch nothing of the job, its settings or any QObject;
    /// @p apply runs from this thread's event loop, unless the job has gone
    /// by then (abandon()). The work of a job that has gone is told so
    /// (WorkContext) and stores nothing more.
    template<typename Work, typename Apply>
    void run(Work work, Apply apply);
    /// As run(work, apply), for work that must finish whole once it has
    /// begun: should the job go while the work runs on the worker,
    /// abandon() waits for it and gives its output to @p finishWhole,
    /// on the job's thread, instead of to @p apply. @p finishWhole must touch
    /// nothing of the job.
    template<typename Work, typename Apply, typename FinishWhole>
    void run(Work work, Apply apply, FinishWhole finishWhole);

    /// Gives up the work under way, as the job goes away (deleted, or its
    /// thread ended): its apply never runs, and the work is told. Work that
    /// must finish whole is waited for and finished here first.
    /// @return the work when it has not returned yet: no other job may start
    ///         before it has.
    std::optional<QFuture<void>> abandon();
    /// Asks the work under way on the worker to stop, as the job is
    /// cancelled: the work is told as if its job had gone (WorkContext), and
    /// its apply still runs, with what the work gave, so that the run can
    /// tell what it did.
    /// @return false when no work is under way: nothing was done.
    bool stop();

private:
    /// What a run's work on the worker and this thread share.
    template<typename Output>
    struct HandOver
    {
        /// Finished once the work has returned, and what it held is released.
        QPromise<void> returned;
        /// Set once the job has gone or been cancelled: the work stores nothing more.
        std::atomic<bool> runStopped {false};
        /// The output goes through a lock of its own rather than through the
        /// promise: taking a QFuture's result resets its state, and the
        /// promise, destroyed on the worker, would then report it finished
        /// once more.
        std::mutex outputMutex;
        std::optional<Output> output;

        void put(Output &&value)
        {
            const std::lock_guard<std::mutex> locked(outputMutex);
            output.emplace(std::move(value));
        }
        Output take()
        {
            const std::lock_guard<std::mutex> locked(outputMutex);
            Output value = std::move(*output);
            output.reset();
            return value;
        }
    };

    /// The run's work on the worker, until its output is applied.
    struct PendingWork
    {
        QFuture<void> returned;
        std::shared_ptr<std::atomic<bool>> runStopped;
        QObject *watcher = nullptr;
        /// Empty unless the work must finish whole.
        std::function<void()> finishWhole;
    };

    /// Optional, as a default-constructed QFuture allocates: most jobs never have work on the worker.
    std::optional<PendingWork> m_pendingWork;

    QObject *const m_context;

    Q_DISABLE_COPY(WorkPhase)
};

template<typename Work, typename Apply>
void WorkPhase::run(Work work, Apply apply)
{
    run(std::move(work), std::move(apply), nullptr);
}

template<typename Work, typename Apply, typename FinishWhole>
void WorkPhase::run(Work work, Apply apply, FinishWhole finishWhole)
{
    using Output = std::invoke_result_t<Work &, const WorkContext &>;
    if (!backgroundExecution()) {
        apply(work(WorkContext()));
        return;
    }

    auto handOver = std::make_shared<HandOver<Output>>();
    auto *watcher = new QFutureWatcher<void>(m_context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, m_context,
                     [this, watcher, handOver, apply = std::move(apply)]() mutable {
                         // Once only, whatever the watcher tells later: a slot of the
                         // job's finished signal may run an event loop from within apply.
                         QObject::disconnect(watcher, nullptr, m_context, nullptr);
                         m_pendingWork.reset();
                         watcher->deleteLater();
                         apply(handOver->take());
                     });
    PendingWork pending;
    pending.returned = handOver->returned.future();
    pending.runStopped = std::shared_ptr<std::atomic<bool>>(handOver, &handOver->runStopped);
    pending.watcher = watcher;
    if constexpr (!std::is_null_pointer_v<FinishWhole>) {
        pending.finishWhole = [handOver, finishWhole = std::move(finishWhole)]() mutable {
            finishWhole(handOver->take());
        };
    }
    watcher->setFuture(pending.returned);
    m_pendingWork = std::move(pending);

    JobWorker::threadPool()->start([handOver, work = std::optional<Work>(std::move(work)),
                                    context = WorkContext(std::shared_ptr<const std::atomic<bool>>(
                                        handOver, &handOver->runStopped))]() mutable {
        handOver->returned.start();
        Output output = (*work)(context);
        // What the work holds (a lock, a settings object) goes here,
        // before the job's thread hears that the work is done.
        work.reset();
        handOver->put(std::move(output));
        handOver->returned.finish();
    });
}

} // namespace Credvault

#endif // CREDVAULT_WORKPHASE_H
