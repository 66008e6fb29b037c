// SPDX-License-Identifier: BSD-3-Clause
#include "jobexecutor.h"

#include "jobrunstate.h"

#include <QCoreApplication>
#include <QThread>

#include <utility>

namespace Credvault {

JobExecutor::JobExecutor()
    : QObject(nullptr)
{ }

JobExecutor::~JobExecutor() = default;

JobExecutor *JobExecutor::instance()
{
    // Never destroyed: jobs may still be queued when the process ends.
    static JobExecutor *const executor = new JobExecutor;
    return executor;
}

void JobExecutor::started(QueuedJob *job)
{
    const Lock lock(m_mutex);
    job->runState().started();
}

void JobExecutor::enqueue(QueuedJob *job)
{
    Lock lock(m_mutex);
    if (!job->runState().enqueueDue())
        return;
    m_queue.append(job);
    if (m_runningJob && m_runningJob->runState().isFinishing()) {
        // Jobs reach the queue from the event loop: this one comes from a
        // loop that a slot of the running job's finished signal runs (a
        // nested QEventLoop, a modal dialog), and that slot may be waiting
        // for it. The running job is done; let it go now.
        releaseRunningJob(lock);
    }
    startNextIfNoneRunning(lock);
}

quint64 JobExecutor::finishing(QueuedJob *job)
{
    const Lock lock(m_mutex);
    return job->runState().finishing();
}

void JobExecutor::finished(QueuedJob *job, quint64 finishingToken, bool autoDelete)
{
    Lock lock(m_mutex);
    const bool deleteNow = job->runState().finished(finishingToken, autoDelete);
    // Posted first: the next job may start from here and run a nested event
    // loop of its slots, in which the application may delete this finished job.
    if (deleteNow)
        job->jobObject()->deleteLater();
    if (job == m_runningJob && releaseEndedRun(lock))
        startNextIfNoneRunning(lock);
}

bool JobExecutor::deletionDue(QueuedJob *job)
{
    const Lock lock(m_mutex);
    return job->runState().deletionDue();
}

void JobExecutor::destroyed(QueuedJob *job, std::optional<QFuture<void>> work)
{
    Lock lock(m_mutex);
    bool startNext = false;
    if (job->runState().hasUnfinishedStarts() || job == m_runningJob) {
        m_queue.removeAll(job);
        if (job == m_runningJob)
            startNext = releaseEndedRun(lock);
    }
    if (work)
        holdUntilReturned(std::move(*work), lock);
    if (startNext)
        startNextIfNoneRunning(lock);
}

JobExecutor::Cancellation JobExecutor::cancel(QueuedJob *job)
{
    Lock lock(m_mutex);
    JobRunState &state = job->runState();
    // A run that emits finished() is over: only a start made since is stopped.
    const bool running = job == m_runningJob && !state.isFinishing();
    if (!running && !m_queue.contains(job) && !state.hasPostedEnqueues())
        return Cancellation::NoRun;
    state.cancelled();
    m_queue.removeAll(job);
    if (!running)
        return Cancellation::GivenUp;
    lock.unlock();
    // Work that may have begun a change tells how it went: the run finishes
    // as it would have, and the queue waits for it as for any running job.
    if (job->stopRun())
        return Cancellation::RunStops;
    std::optional<QFuture<void>> work = job->cancelRun();
    lock.lock();
    if (work)
        holdUntilReturned(std::move(*work), lock);
    if (job == m_runningJob && releaseEndedRun(lock))
        startNextIfNoneRunning(lock);
    return Cancellation::GivenUp;
}

void JobExecutor::holdUntilReturned(QFuture<void> work, Lock &lock)
{
    ++m_unreturnedWork;
    // Told on the worker as the work returns, or here at once when it just
    // has, which takes the lock: the thread of the job that gave it up may
    // have no event loop left.
    lock.unlock();
    work.then(QtFuture::Launch::Sync, [this] { workReturned(); });
    lock.lock();
}

void JobExecutor::startNextIfNoneRunning(Lock &lock)
{
    while (!m_runningJob && m_unreturnedWork == 0 && !m_queue.isEmpty()) {
        QueuedJob *const next = m_queue.takeFirst();
        QObject *const object = next->jobObject();
        QThread *const thread = object->thread();
        if (!thread)
            continue;
        m_runningJob = next;
        const quint64 run = ++m_runs;
        next->runState().turnGiven(run);
        watchThread(thread);
        // Checked once watched: should the thread end after this, it says so.
        if (thread->isFinished()) {
            releaseRunningJob(lock);
            continue;
        }
        if (thread != QThread::currentThread()) {
            // A job runs on its own thread only.
            QMetaObject::invokeMethod(
                object, [this, next, run] { startPosted(next, run); }, Qt::QueuedConnection);
            return;
        }
        runScheduledStart(next, lock);
    }
}

void JobExecutor::runScheduledStart(QueuedJob *job, Lock &lock)
{
    const quint64 outerRun = std::exchange(m_runInScheduledStart, m_runs);
    lock.unlock();
    job->runStart();
    lock.lock();
    m_runInScheduledStart = outerRun;
}

void JobExecutor::startPosted(QueuedJob *job, quint64 run)
{
    Lock lock(m_mutex);
    if (job != m_runningJob || run != m_runs)
        return;
    runScheduledStart(job, lock);
    startNextIfNoneRunning(lock);
}

bool JobExecutor::releaseEndedRun(Lock &lock)
{
    // A run that ends inside its scheduledStart() is followed by the loop
    // that started it. Starting its successor from here would take one more
    // stack frame per waiting job, and a long queue would overflow the stack.
    const bool insideItsStart = m_runs == m_runInScheduledStart;
    releaseRunningJob(lock);
    return !insideItsStart;
}

void JobExecutor::releaseRunningJob(Lock &)
{
    m_runningJob = nullptr;
    if (m_threadWatch)
        disconnect(std::exchange(m_threadWatch, {}));
}

void JobExecutor::watchThread(QThread *thread)
{
    // The application's thread outlives its jobs' runs: quitting its event
    // loop ends the process's use of jobs.
    const QCoreApplication *const application = QCoreApplication::instance();
    if (application && thread == application->thread())
        return;
    m_threadWatch = connect(
        thread, &QThread::finished, this, [this, thread] { threadFinished(thread); }, Qt::DirectConnection);
}

void JobExecutor::threadFinished(QThread *thread)
{
    // On the thread that ends, after its event loop: none of its jobs can
    // run any more. They emit nothing; the queue goes on without them.
    Lock lock(m_mutex);
    m_queue.removeIf([thread](QueuedJob *job) { return job->jobObject()->thread() == thread; });
    QueuedJob *const job = m_runningJob;
    if (!job || job->jobObject()->thread() != thread)
        return;
    lock.unlock();
    // Still on the job's own thread: its work is given up as for a deleted job.
    std::optional<QFuture<void>> work = job->abandonRun();
    lock.lock();
    if (work)
        holdUntilReturned(std::move(*work), lock);
    if (job != m_runningJob)
        return;
    releaseRunningJob(lock);
    startNextIfNoneRunning(lock);
}

void JobExecutor::workReturned()
{
    Lock lock(m_mutex);
    --m_unreturnedWork;
    startNextIfNoneRunning(lock);
}

} // namespace Credvault
