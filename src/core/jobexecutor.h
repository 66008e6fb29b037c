// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_JOBEXECUTOR_H
#define CREDVAULT_JOBEXECUTOR_H

#include "credvault_export.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointer>

namespace Credvault {

class Job;

/// Runs the jobs of the process one at a time, in the order they were
/// enqueued. Holds guarded pointers only: a job deleted while it waits is
/// skipped, and a running job that is deleted releases the queue once the
/// work it had handed to the worker has returned.
class CREDVAULT_EXPORT JobExecutor : public QObject
{
    Q_OBJECT

public:
    static JobExecutor *instance();

    void enqueue(Job *job);
    void startNextIfNoneRunning();
    /// Starts no job before @p work, that of a deleted job, has returned.
    void holdUntilFinished(const QFuture<void> &work);

private Q_SLOTS:
    void jobFinished(Credvault::Job *);
    void jobDestroyed(QObject *object);

private:
    JobExecutor();
    ~JobExecutor() override;
    void releaseRunningJob(QObject *job);

    static JobExecutor *s_instance;
    QList<QPointer<Job>> m_queue;
    QPointer<Job> m_runningJob;
    Job *m_jobInScheduledStart = nullptr;
    bool m_jobRunning = false;
    int m_unfinishedWorkOfDeletedJobs = 0;
};

} // namespace Credvault

#endif // CREDVAULT_JOBEXECUTOR_H
