// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_JOBEXECUTOR_H
#define CREDVAULT_JOBEXECUTOR_H

#include "credvault_export.h"

#include <QFuture>
#include <QList>
#include <QObject>

#include <mutex>

QT_BEGIN_NAMESPACE
class QThread;
QT_END_NAMESPACE

namespace Credvault {

class Job;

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
    static JobExecutor *instance();

    /// Queues @p job; called on its thread.
    void enqueue(Job *job);
    /// @p job is about to emit finished: a job started from one of its slots,
    /// from a nested event loop, may run meanwhile.
    void jobFinishing(Job *job);
    /// @p job has emitted finished: the next job starts.
    void jobFinished(Job *job);
    /// @p job is being destroyed: it leaves the queue, and the next job starts
    /// when it was running.
    void jobDestroyed(Job *job);
    /// Starts no job before @p work, that of a job that has gone, has returned.
    void holdUntilReturned(QFuture<void> work);

private:
    using Lock = std::unique_lock<std::mutex>;

    JobExecutor();
    ~JobExecutor() override;

    void startNextIfNoneRunning(Lock &lock);
    void runScheduledStart(Job *job, Lock &lock);
    void startPosted(Job *job, quint64 run);
    void releaseRunningJob(Lock &lock);
    void watchThread(QThread *thread);
    void threadFinished(QThread *thread);
    void workReturned();

    std::mutex m_mutex;
    QList<Job *> m_queue;
    Job *m_runningJob = nullptr;
    /// Counts the runs started, so that a start posted to a job's thread
    /// belongs to the run it was posted for.
    quint64 m_runs = 0;
    bool m_runningJobFinishing = false;
    /// The run whose scheduledStart() is on the stack, innermost; a job
    /// started again may finish its next run from a nested loop in there.
    quint64 m_runInScheduledStart = 0;
    int m_unreturnedWork = 0;
    /// Tells when the running job's thread ends, unless it is the application's.
    QMetaObject::Connection m_threadWatch;
};

} // namespace Credvault

#endif // CREDVAULT_JOBEXECUTOR_H
