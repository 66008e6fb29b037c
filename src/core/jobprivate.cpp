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
    if (result.error == NoError)
        q->emitFinished();
    else
        q->emitFinishedWithError(result.error, result.message);
}

std::optional<QFuture<void>> JobPrivate::abandonWork(Abandon)
{
    if (!m_pendingWork)
        return std::nullopt;
    PendingWork work = std::move(*m_pendingWork);
    m_pendingWork.reset();
    delete work.watcher;
    work.jobGone->store(true, std::memory_order_release);
    if (work.finishWhole) {
        // Not long: such work checks at its start whether the job has gone.
        work.returned.waitForFinished();
        work.finishWhole();
        return std::nullopt;
    }
    if (work.returned.isFinished())
        return std::nullopt;
    return work.returned;
}

} // namespace Credvault
