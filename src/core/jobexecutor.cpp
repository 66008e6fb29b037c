// SPDX-License-Identifier: BSD-3-Clause
#include "jobexecutor.h"

#include "credvault.h"
#include "jobprivate.h"

#include <QFutureWatcher>

#include <utility>

namespace Credvault {

JobExecutor *JobExecutor::s_instance = nullptr;

JobExecutor::JobExecutor()
    : QObject(nullptr)
{ }

JobExecutor::~JobExecutor() = default;

JobExecutor *JobExecutor::instance()
{
    // Jobs all live on one thread, so the singleton needs no synchronisation.
    // It is never destroyed: jobs may still be queued when the process ends.
    if (!s_instance)
        s_instance = new JobExecutor;
    return s_instance;
}

void JobExecutor::enqueue(Job *job)
{
    m_queue.append(QPointer<Job>(job));
    if (m_runningJob && m_runningJob->d->emittingFinished) {
        // Jobs reach the queue from the event loop: this one comes from a
        // loop that a slot of the running job's finished signal runs (a
        // nested QEventLoop, a modal dialog), and that slot may be waiting
        // for it. The running job is done; let it go now.
        disconnect(m_runningJob, nullptr, this, nullptr);
        m_runningJob = nullptr;
        m_jobRunning = false;
    }
    startNextIfNoneRunning();
}

void JobExecutor::startNextIfNoneRunning()
{
    while (!m_jobRunning && m_unfinishedWorkOfDeletedJobs == 0 && !m_queue.isEmpty()) {
        const QPointer<Job> next = m_queue.takeFirst();
        if (!next)
            continue;
        connect(next, &Job::finished, this, &JobExecutor::jobFinished);
        connect(next, &QObject::destroyed, this, &JobExecutor::jobDestroyed);
        m_jobRunning = true;
        m_runningJob = next;
        Job *const outerJob = std::exchange(m_jobInScheduledStart, next.data());
        next->scheduledStart();
        m_jobInScheduledStart = outerJob;
    }
}

void JobExecutor::holdUntilFinished(const QFuture<void> &work)
{
    ++m_unfinishedWorkOfDeletedJobs;
    auto *watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        --m_unfinishedWorkOfDeletedJobs;
        startNextIfNoneRunning();
    });
    watcher->setFuture(work);
}

void JobExecutor::jobFinished(Job *job)
{
    releaseRunningJob(job);
}

void JobExecutor::jobDestroyed(QObject *object)
{
    releaseRunningJob(object);
}

void JobExecutor::releaseRunningJob(QObject *job)
{
    disconnect(job, nullptr, this, nullptr);
    m_runningJob = nullptr;
    m_jobRunning = false;
    // A job that finishes inside its scheduledStart() is followed by the loop
    // that started it. Starting its successor from here would take one more
    // stack frame per waiting job, and a long queue would overflow the stack.
    if (job != m_jobInScheduledStart)
        startNextIfNoneRunning();
}

} // namespace Credvault
