// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_JOBPRIVATE_H
#define CREDVAULT_JOBPRIVATE_H

#include "credvault.h"
#include "jobtypes.h"
#include "jobworker.h"

#include <QByteArray>
#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace Credvault {

/// The state of one job, and the base of the backend's job kinds: each kind
/// implements scheduledStart(). The public job owns its record.
///
/// A run goes through at most three phases: it prepares here, on the job's
/// thread; its work runs on the library's worker with background execution,
/// else here at once; and it applies the work's output here and finishes.
/// The work gets its inputs by value and gives its output by value.
class CREDVAULT_EXPORT JobPrivate : public QObject, public JobTypes
{
    Q_OBJECT

public:
    JobPrivate(const QString &service, Job *q);
    ~JobPrivate() override;

    /// Runs the job. Every path ends in exactly one call of finish(), or of
    /// q->emitFinished() or q->emitFinishedWithError().
    virtual void scheduledStart() = 0;

    /// Ends the run with @p result: emitFinished() on success, else
    /// emitFinishedWithError().
    void finish(const Result &result);

    /// Runs @p work, then calls @p apply here with what it returned. Without
    /// background execution both happen at once. With it, @p work runs on the
    /// worker and must touch nothing of the job, its settings or any QObject;
    /// @p apply runs from this thread's event loop, unless the job has gone
    /// by then (abandonWork()). The work of a job that has gone is told so
    /// (WorkContext) and stores nothing more.
    template<typename Work, typename Apply>
    void runWork(Work work, Apply apply);
    /// As runWork(work, apply), for work that must finish whole once it has
    /// begun: should the job go while the work runs on the worker,
    /// abandonWork() waits for it and gives its output to @p finishWhole,
    /// here, instead of to @p apply. @p finishWhole must touch nothing of the
    /// job.
    template<typename Work, typename Apply, typename FinishWhole>
    void runWork(Work work, Apply apply, FinishWhole finishWhole);

    /// Why a run is given up.
    enum class Abandon { JobDeleted, ThreadEnded };
    /// Gives up the run's work on the worker, as the job goes away (deleted,
    /// or its thread ended): its apply never runs, and the work is told.
    /// Work that must finish whole is waited for and finished here first.
    /// A backend whose work is elsewhere gives up its own, and nothing of the
    /// run may happen afterwards: the next job may start at once.
    /// @return the work when it has not returned yet: no other job may start
    ///         before it has.
    virtual std::optional<QFuture<void>> abandonWork(Abandon why);

    Job *const q;
    Mode mode = Text;
    QByteArray data;
    Error error = NoError;
    QString errorString;
    const QString service;
    bool autoDelete = true;
    bool insecureFallback = false;
    MacOSKeychainPreference macOSKeychainPreference = MacOSDefaultKeychain;
    /// A write job's key protection and what its last run found.
    KeyProtection keyProtection = NoKeyProtection;
    int userAuthenticationValidity = 30;
    KeySecurityLevel keySecurityLevel = UnknownSecurityLevel;
    QPointer<QSettings> settings;
    QString key;
    /// The keys that a list or delete-all job found or removed.
    QStringList keys;
    /// Starts whose run has not finished yet.
    int unfinishedStarts = 0;
    /// True when an automatic deletion has been posted and not yet carried out.
    bool autoDeletePosted = false;
    /// How deeply finished() is being emitted: a run started again from a
    /// slot may finish inside that slot's nested event loop.
    int finishedEmissions = 0;

private:
    /// What a run's work on the worker and this thread share.
    template<typename Output>
    struct HandOver
    {
        /// Finished once the work has returned, and what it held is released.
        QPromise<void> returned;
        std::atomic<bool> jobGone {false};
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
        std::shared_ptr<std::atomic<bool>> jobGone;
        QObject *watcher = nullptr;
        /// Empty unless the work must finish whole.
        std::function<void()> finishWhole;
    };

    /// Optional, as a default-constructed QFuture allocates: most jobs never have work on the worker.
    std::optional<PendingWork> m_pendingWork;

    Q_DISABLE_COPY(JobPrivate)
};

template<typename Work, typename Apply>
void JobPrivate::runWork(Work work, Apply apply)
{
    runWork(std::move(work), std::move(apply), nullptr);
}

template<typename Work, typename Apply, typename FinishWhole>
void JobPrivate::runWork(Work work, Apply apply, FinishWhole finishWhole)
{
    using Output = std::invoke_result_t<Work &, const WorkContext &>;
    if (!backgroundExecution()) {
        apply(work(WorkContext()));
        return;
    }

    auto handOver = std::make_shared<HandOver<Output>>();
    auto *watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcherBase::finished, this,
            [this, watcher, handOver, apply = std::move(apply)]() mutable {
                // Once only, whatever the watcher tells later: a slot of the
                // job's finished signal may run an event loop from within apply.
                disconnect(watcher, nullptr, this, nullptr);
                m_pendingWork.reset();
                watcher->deleteLater();
                apply(handOver->take());
            });
    PendingWork pending;
    pending.returned = handOver->returned.future();
    pending.jobGone = std::shared_ptr<std::atomic<bool>>(handOver, &handOver->jobGone);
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
                                        handOver, &handOver->jobGone))]() mutable {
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

#endif // CREDVAULT_JOBPRIVATE_H
