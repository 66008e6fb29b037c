// SPDX-License-Identifier: BSD-3-Clause
#include "jobprivate.h"

namespace Credvault {

JobPrivate::JobPrivate(const QString &service, Job *q)
    : QObject(nullptr)
    , q(q)
    , service(service)
{ }

JobPrivate::~JobPrivate() = default;

void JobPrivate::finish(const Result &result)
{
    // A message that comes with NoError is dropped: the error code alone picks the signal path.
    if (result.error == NoError)
        q->emitFinished();
    else
        q->emitFinishedWithError(result.error, result.message);
}

bool JobPrivate::stopWork()
{
    return false;
}

JobTypes::Result JobPrivate::cancelledResult()
{
    return {Cancelled, Job::tr("The job was cancelled")};
}

std::optional<QFuture<void>> JobPrivate::abandonWork(Abandon)
{
    return std::nullopt;
}

QObject *JobPrivate::jobObject() const
{
    return q;
}

void JobPrivate::runStart()
{
    q->scheduledStart();
}

std::optional<QFuture<void>> JobPrivate::abandonRun()
{
    return abandonWork(Abandon::ThreadEnded);
}

bool JobPrivate::stopRun()
{
    // The flag is set before stopWork() runs, so an override already sees it, and it stays set
    // when the answer is false.
    cancelled = true;
    return stopWork();
}

std::optional<QFuture<void>> JobPrivate::cancelRun()
{
    // Differs from abandonRun() only in the reason, which tells an override that the job may start
    // again.
    return abandonWork(Abandon::JobCancelled);
}

} // namespace Credvault
