// SPDX-License-Identifier: BSD-3-Clause
#include "jobexecutor.h"

#include "credvault.h"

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

void JobExecutor::enqueue(Job *job)
{
    Lock lock(m_mutex);
    m_queue.append(job);
    if (m_runningJobFinishing) {
        // Jobs reach the queue from the event loop: this one comes from a
        // loop that a slot of the running job's finished signal runs (a
        // nested QEventLoop, a modal dialog), and that slot may be waiting
        // for it. The running job is done; let it go now.
        releaseRunningJob(lock);
    }
    startNextIfNoneRunning(lock);
}

void JobExecutor::jobFinishing(Job *job)
{
    const Lock lock(m_mutex);
    if (job == m_runningJob)
        m_runningJobFinishing = true;
}

void JobExecutor::jobFinished(Job *job)
{
    Lock lock(m_mutex);
    if (job != m_runningJob)
        return;
    // A run that finishes inside its scheduledStart() is followed by the loop
    // that started it. Starting its successor from here would take one more
    // stack frame per waiting job, and a long queue would overflow the stack.
    const bool insideItsStart = m_runs == m_runInScheduledStart;
    releaseRunningJob(lock);
    if (!insideItsStart)
        startNextIfNoneRunning(lock);
}

void JobExecutor::jobDestroyed(Job *job)
{
    Lock lock(m_mutex);
    m_queue.removeAll(job);
    if (job != m_runningJob)
        return;
    const bool insideItsStart = m_runs == m_runInScheduledStart;
    releaseRunningJob(lock);
    if (!insideItsStart)
        startNextIfNoneRunning(lock);
}

void JobExecutor::holdUntilReturned(QFuture<void> work)
{
    {
        const Lock lock(m_mutex);
        ++m_unreturnedWork;
    }
    // Told on the worker as the work returns (or here, when it just has):
    // the thread of the job that gave it up may have no event loop left.
    work.then(QtFuture::Launch::Sync, [this] { workReturned(); });
}

void JobExecutor::startNextIfNoneRunning(Lock &lock)
{
    while (!m_runningJob && m_unreturnedWork == 0 && !m_queue.isEmpty()) {
        Job *const next = m_queue.takeFirst();
        QThread *const thread = next->thread();
        if (!thread)
            continue;
        m_runningJob = next;
        m_runningJobFinishing = false;
        const quint64 run = ++m_runs;
        watchThread(thread);
        // Checked once watched: should the thread end after this, it says so.
        if (thread->isFinished()) {
            releaseRunningJob(lock);
            continue;
        }
        if (thread != QThread::currentThread()) {
            // A job runs on its own thread only.
            QMetaObject::invokeMethod(
                next, [this, next, run] { startPosted(next, run); }, Qt::QueuedConnection);
            return;
        }
        runScheduledStart(next, lock);
    }
}

void JobExecutor::runScheduledStart(Job *job, Lock &lock)
{
    const quint64 outerRun = std::exchange(m_runInScheduledStart, m_runs);
    lock.unlock();
    job->scheduledStart();
    lock.lock();
    m_runInScheduledStart = outerRun;
}

void JobExecutor::startPosted(Job *job, quint64 run)
{
    Lock lock(m_mutex);
    if (job != m_runningJob || run != m_runs)
        return;
    runScheduledStart(job, lock);
    startNextIfNoneRunning(lock);
}

void JobExecutor::releaseRunningJob(Lock &)
{
    m_runningJob = nullptr;
    m_runningJobFinishing = false;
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
    m_queue.removeIf([thread](Job *job) { return job->thread() == thread; });
    Job *const job = m_runningJob;
    if (!job || job->thread() != thread)
        return;
    lock.unlock();
    // Still on the job's own thread: its work is given up as for a deleted job.
    job->abandonRun();
    lock.lock();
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
