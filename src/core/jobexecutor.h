// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_JOBEXECUTOR_H
#define CREDVAULT_JOBEXECUTOR_H

#include "credvault_export.h"

#include <QFuture>
#include <QList>
#include <QObject>

#include <mutex>
#include <optional>

QT_BEGIN_NAMESPACE
class QThread;
QT_END_NAMESPACE

namespace Credvault {

class JobRunState;

/// Runs the jobs of the process one at a time, in the order they were
/// enqueued, each on its own thread. Jobs tell it what happens to them: a job
/// that finishes or is destroyed lets the next one start, and one destroyed
/// while it waits leaves the queue. A job whose thread has ended can never
/// run: it is dropped, and the queue goes on.
///
/// Jobs are meant to live on one thread, but the queue never waits on an
/// event loop other than that of the job whose turn it is, so that a thread
/// that ends cannot stall the jobs of others.
class CREDVAULT_EXPORT JobExecutor : public QObject
{
    Q_OBJECT

public:
    /// A job as the queue runs it.
    class QueuedJob
    {
    public:
        /// The job object: its thread runs the job, and its deletion is posted to it.
        virtual QObject *jobObject() const = 0;
        virtual JobRunState &runState() = 0;
        /// Runs the job now, on its thread: its turn has come.
        virtual void runStart() = 0;
        /// Gives up the run for good, on the job's thread, which has ended.
        /// @return the run's work when it has not returned yet.
        virtual std::optional<QFuture<void>> abandonRun() = 0;
        /// Asks the run to stop at its next safe point, on the job's thread,
        /// and to finish, telling what it did: Cancelled when it changed
        /// nothing, else the outcome of the change it made whole.
        /// @return false when it cannot, as it waits for nothing that would
        ///         come back to it: the run must then be given up (cancelRun()).
        virtual bool stopRun() = 0;
        /// Gives up the run, on the job's thread, as if the job were deleted;
        /// the job lives on and may be started again.
        /// @return the run's work when it has not returned yet.
        virtual std::optional<QFuture<void>> cancelRun() = 0;

    protected:
        ~QueuedJob() = default;
    };

    static JobExecutor *instance();

    /// start() was called on @p job's thread: a run is owed, and the job
    /// joins the queue from the event loop (enqueue()).
    void started(QueuedJob *job);
    /// Queues @p job; called on its thread.
    void enqueue(QueuedJob *job);
    /// @p job is about to emit finished: a job started from one of its slots,
    /// from a nested event loop, may run meanwhile.
    /// @return what to give to finished().
    quint64 finishing(QueuedJob *job);
    /// @p job has emitted finished: its deletion is posted when @p autoDelete
    /// asks for it and it may go now, then the next job starts.
    void finished(QueuedJob *job, quint64 finishingToken, bool autoDelete);
    /// A deletion posted to @p job has arrived; false when it must wait for
    /// the end of a run started since.
    bool deletionDue(QueuedJob *job);
    /// What cancel() did.
    enum class Cancellation {
        /// The job had no run under way: nothing was done.
        NoRun,
        /// The run was given up (or had not begun): the job must now finish
        /// with Cancelled.
        GivenUp,
        /// The run stops at its next safe point and finishes itself; it stays
        /// the running job until then.
        RunStops,
    };
    /// @p job is cancelled, on its thread: it leaves the queue, and its run
    /// stops; a run given up lets the next job start as after its
    /// destruction (once the run's work has returned).
    Cancellation cancel(QueuedJob *job);
    /// @p job is being destroyed: it leaves the queue, the next job starts
    /// when it was running, but not before @p work, the run's work that was
    /// given up, has returned.
    void destroyed(QueuedJob *job, std::optional<QFuture<void>> work);

private:
    using Lock = std::unique_lock<std::mutex>;

    JobExecutor();
    ~JobExecutor() override;

    void startNextIfNoneRunning(Lock &lock);
    void runScheduledStart(QueuedJob *job, Lock &lock);
    void startPosted(QueuedJob *job, quint64 run);
    void releaseRunningJob(Lock &lock);
    /// Releases the running job, whose run has ended.
    /// @return whether its successor may start from here.
    bool releaseEndedRun(Lock &lock);
    void holdUntilReturned(QFuture<void> work, Lock &lock);
    void watchThread(QThread *thread);
    void threadFinished(QThread *thread);
    void workReturned();

    std::mutex m_mutex;
    QList<QueuedJob *> m_queue;
    QueuedJob *m_runningJob = nullptr;
    /// Counts the runs started, so that a start posted to a job's thread
    /// belongs to the run it was posted for.
    quint64 m_runs = 0;
    /// The run whose start is on the stack, innermost: a run that finishes
    /// inside its own start is followed by the loop that started it.
    quint64 m_runInScheduledStart = 0;
    int m_unreturnedWork = 0;
    /// Tells when the running job's thread ends, unless it is the application's.
    QMetaObject::Connection m_threadWatch;
};

} // namespace Credvault

#endif // CREDVAULT_JOBEXECUTOR_H
