// SPDX-License-Identifier: BSD-3-Clause
#include "jobrunstate.h"

#include <utility>

namespace Credvault {

quint64 JobRunState::finishing()
{
    if (m_unfinishedStarts > 0)
        --m_unfinishedStarts;
    ++m_finishedEmissions;
    // With nested emissions, run 1 gets 0 back; run 2, finishing inside its slot, gets 1, which
    // finished() then puts back.
    return std::exchange(m_finishingRun, m_currentRun);
}

bool JobRunState::finished(quint64 outer, bool autoDelete)
{
    --m_finishedEmissions;
    m_finishingRun = outer;
    if (!autoDelete || m_unfinishedStarts > 0 || m_finishedEmissions > 0)
        return false;
    m_deletionPosted = true;
    return true;
}

bool JobRunState::enqueueDue()
{
    --m_postedEnqueues;
    if (m_droppedEnqueues == 0)
        return true;
    --m_droppedEnqueues;
    return false;
}

void JobRunState::cancelled()
{
    // With two enqueues posted, the next two arrivals are dropped; a start made after this call is
    // the third and passes.
    m_droppedEnqueues = m_postedEnqueues;
    m_unfinishedStarts = 1;
}

bool JobRunState::deletionDue()
{
    if (!m_deletionPosted || m_unfinishedStarts == 0)
        return true;
    // Cleared because finished() posts the deletion anew.
    m_deletionPosted = false;
    return false;
}

} // namespace Credvault
