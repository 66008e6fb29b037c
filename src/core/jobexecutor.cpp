// SPDX-License-Identifier: BSD-3-Clause
#include "jobexecutor.h"

#include "credvault.h"
#include "jobprivate.h"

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
        // Only an event loop run by a slot of the running job's finished
        // signal (a nested QEventLoop, a modal dialog) gets here, and that
        // slot may be waiting for this job. The running job is done: let it
        // go now, and start jobs from here, since the loop that started it
        // is suspended beneath that slot.
        const bool startingBeneath = std::exchange(m_startingJobs, false);
        releaseRunningJob(m_runningJob);
        m_startingJobs = startingBeneath;
        return;
    }
    startNextIfNoneRunning();
}

void JobExecutor::startNextIfNoneRunning()
{
    // Jobs finish inside scheduledStart(), and their finished signal brings us
    // back here. Starting the successor from that nested call would take one
    // more stack frame per waiting job, and a long queue would overflow the
    // stack; the outermost call starts the jobs one after the other instead.
    if (m_startingJobs)
        return;
    m_startingJobs = true;
    while (!m_jobRunning && !m_queue.isEmpty()) {
        const QPointer<Job> next = m_queue.takeFirst();
        if (!next)
            continue;
        connect(next, &Job::finished, this, &JobExecutor::jobFinished);
        connect(next, &QObject::destroyed, this, &JobExecutor::jobDestroyed);
        m_jobRunning = true;
        m_runningJob = next;
        next->scheduledStart();
    }
    m_startingJobs = false;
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
    startNextIfNoneRunning();
}

} // namespace Credvault
