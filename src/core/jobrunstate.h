// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_JOBRUNSTATE_H
#define CREDVAULT_JOBRUNSTATE_H

#include "credvault_export.h"

#include <QtGlobal>

namespace Credvault {

/// How a job's runs stand: the one place that knows that a job may be started
/// again while it finishes, from a slot of its finished() signal, and that
/// such a run may finish in a nested event loop of that slot. The job queue
/// keeps it up to date and asks it, always under the queue's lock.
class CREDVAULT_EXPORT JobRunState
{
public:
    /// start() was called: a run is owed, and the job joins the queue from
    /// the event loop.
    void started()
    {
        ++m_unfinishedStarts;
        ++m_postedEnqueues;
    }
    bool hasUnfinishedStarts() const { return m_unfinishedStarts > 0; }
    /// A start's enqueue arrived from the event loop.
    /// @return false when the job was cancelled since: it stays out of the queue.
    bool enqueueDue();
    /// Whether a start has not reached the queue yet.
    bool hasPostedEnqueues() const { return m_postedEnqueues > m_droppedEnqueues; }
    /// The job was cancelled: the starts on their way to the queue stay out of
    /// it, and the one finished() that follows ends every run owed.
    void cancelled();

    /// The queue gave the job its turn, for the queue's run number @p run.
    void turnGiven(quint64 run) { m_currentRun = run; }

    /// finished() is about to be emitted for the current run.
    /// @return what to give to finished() once it has been emitted.
    quint64 finishing();
    /// Whether the current run is emitting finished(): a job started from one
    /// of its slots, in a nested event loop, must not wait for it.
    bool isFinishing() const { return m_currentRun != 0 && m_finishingRun == m_currentRun; }
    /// finished() has been emitted, as finishing() returned @p outer.
    /// @return true when a job that deletes itself may post its deletion now:
    ///         it was not started again, and no outer emission goes on (a slot
    ///         that waits for a restarted run in a nested event loop sees that
    ///         run finish in an emission of its own).
    bool finished(quint64 outer, bool autoDelete);

    /// A posted deletion of the job arrived.
    /// @return false when it must wait: the job was started again since it was
    ///         posted, and the end of that run posts it anew.
    bool deletionDue();

private:
    /// Starts whose run has not finished yet.
    int m_unfinishedStarts = 0;
    /// Starts whose enqueue has not arrived yet, and how many of those a
    /// cancellation dropped.
    int m_postedEnqueues = 0;
    int m_droppedEnqueues = 0;
    /// How deeply finished() is being emitted.
    int m_finishedEmissions = 0;
    bool m_deletionPosted = false;
    quint64 m_currentRun = 0;
    /// The run whose finished() is being emitted, innermost.
    quint64 m_finishingRun = 0;
};

} // namespace Credvault

#endif // CREDVAULT_JOBRUNSTATE_H
