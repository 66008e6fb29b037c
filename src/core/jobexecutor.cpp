// SPDX-License-Identifier: BSD-3-Clause
#include "jobexecutor.h"

#include "credvault.h"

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
    startNextIfNoneRunning();
}

void JobExecutor::startNextIfNoneRunning()
{
    if (m_queue.isEmpty() || m_jobRunning)
        return;

    QPointer<Job> next;
    while (!next && !m_queue.isEmpty())
        next = m_queue.takeFirst();
    if (!next)
        return;

    connect(next, &Job::finished, this, &JobExecutor::jobFinished);
    connect(next, &QObject::destroyed, this, &JobExecutor::jobDestroyed);
    m_jobRunning = true;
    // The job may finish, and the next one start, before this returns.
    next->scheduledStart();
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
    m_jobRunning = false;
    startNextIfNoneRunning();
}

} // namespace Credvault
