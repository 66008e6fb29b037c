// SPDX-License-Identifier: BSD-3-Clause
#include "workphase.h"

namespace Credvault {

WorkPhase::WorkPhase(QObject *context)
    : m_context(context)
{ }

WorkPhase::~WorkPhase() = default;

std::optional<QFuture<void>> WorkPhase::abandon()
{
    if (!m_pendingWork)
        return std::nullopt;
    PendingWork work = std::move(*m_pendingWork);
    m_pendingWork.reset();
    delete work.watcher;
    work.runStopped->store(true, std::memory_order_release);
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

bool WorkPhase::stop()
{
    if (!m_pendingWork)
        return false;
    m_pendingWork->runStopped->store(true, std::memory_order_release);
    return true;
}

} // namespace Credvault
