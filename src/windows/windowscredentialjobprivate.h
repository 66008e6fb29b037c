// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_WINDOWSCREDENTIALJOBPRIVATE_H
#define CREDVAULT_WINDOWSCREDENTIALJOBPRIVATE_H

#include "jobprivate.h"
#include "workphase.h"

namespace Credvault {

/**
 * The base of the jobs that keep entries as generic credentials of the user in
 * the Windows Credential Manager (EntryCredentials says how, and which
 * credentials are the library's).
 *
 * The Credential Manager's calls block: each job's run is one piece of work
 * for its WorkPhase, on the library's worker with background execution, else from
 * the job's turn in the event loop. A job that changes the store finishes what
 * it has begun should it be deleted meanwhile: its deletion waits for the
 * work, so that the next job finds the change made. The job's settings object
 * is not used; insecureFallback() and macOSKeychainPreference() are stored
 * only, as elsewhere.
 */
class CREDVAULT_EXPORT WindowsCredentialJobPrivate : public JobPrivate
{
    Q_OBJECT

public:
    using JobPrivate::JobPrivate;

    void scheduledStart() final;
    std::optional<QFuture<void>> abandonWork(Abandon why) override;
    bool stopWork() override;

protected:
    /// Runs the job's work once its names have passed the checks.
    virtual void run() = 0;
    /// Whether the job works on one entry, so that its key matters.
    virtual bool usesKey() const { return true; }

    WorkPhase work {this};

private:
    /// Why the job's names cannot be used; NoError when they can.
    Result refusal() const;
};

} // namespace Credvault

#endif // CREDVAULT_WINDOWSCREDENTIALJOBPRIVATE_H
