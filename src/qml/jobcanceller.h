// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_JOBCANCELLER_H
#define CREDVAULT_JOBCANCELLER_H

#include <QObject>
#include <QPointer>

namespace Credvault {

class Job;

// What the cancel() of a SecretStore promise calls. The engine owns it: it
// lives as long as the promise does, which may be longer than the job, and
// dies with the engine while the job runs on.
class JobCanceller : public QObject
{
    Q_OBJECT

public:
    explicit JobCanceller(Job *job);

    // Job::cancel(), while the job lives: after its finished() it does nothing.
    Q_INVOKABLE void cancel();

private:
    QPointer<Job> m_job;
};

} // namespace Credvault

#endif // CREDVAULT_JOBCANCELLER_H
