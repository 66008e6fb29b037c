// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_JOBPRIVATE_H
#define CREDVAULT_JOBPRIVATE_H

#include "credvault.h"
#include "jobexecutor.h"
#include "jobrunstate.h"
#include "jobtypes.h"

#include <QByteArray>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QSettings>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace Credvault {

/// The state of one job, and the base of the backend's job kinds: each kind
/// implements scheduledStart(). The public job owns its record.
///
/// A backend whose runs work on the library's worker does so through a
/// WorkPhase of its own.
class CREDVAULT_EXPORT JobPrivate : public QObject, public JobTypes, public JobExecutor::QueuedJob
{
    Q_OBJECT

public:
    JobPrivate(const QString &service, Job *q);
    ~JobPrivate() override;

    /// Runs the job. Every path ends in exactly one call of finish(), or of
    /// q->emitFinished() or q->emitFinishedWithError().
    virtual void scheduledStart() = 0;

    /// Ends the run with @p result: emitFinished() on success, else
    /// emitFinishedWithError().
    void finish(const Result &result);

    /// Why a run is given up.
    enum class Abandon {
        JobDeleted,
        ThreadEnded,
        /// Job::cancel(): as on deletion, but the job lives on and may be
        /// started again, so that nothing of the run may be left pending.
        JobCancelled,
    };
    /// Asks the run's work under way to stop at its next safe point, as the
    /// job is cancelled (cancelled is set): work that has not begun a change
    /// stores nothing and the run finishes with cancelledResult(); a change
    /// that has begun is made whole, and the run finishes with its outcome.
    /// @return false, the default, when the run waits for no such work: it is
    ///         then given up (abandonWork()) and finishes with Cancelled.
    virtual bool stopWork();
    /// What a run that stopped before it changed anything reports.
    static Result cancelledResult();

    /// Gives up the run's work, as the job goes away (deleted, or its thread
    /// ended) or is cancelled: nothing of the run may happen afterwards but
    /// what must finish whole, and the next job may start at once. Nothing by
    /// default.
    /// @return the work when it has not returned yet: no other job may start
    ///         before it has.
    virtual std::optional<QFuture<void>> abandonWork(Abandon why);

    QObject *jobObject() const override;
    JobRunState &runState() override { return runs; }
    void runStart() override;
    std::optional<QFuture<void>> abandonRun() override;
    bool stopRun() override;
    std::optional<QFuture<void>> cancelRun() override;

    Job *const q;
    Mode mode = Text;
    QByteArray data;
    Error error = NoError;
    QString errorString;
    const QString service;
    bool autoDelete = true;
    bool insecureFallback = false;
    MacOSKeychainPreference macOSKeychainPreference = MacOSDefaultKeychain;
    /// A write job's key protection and what its last run found.
    KeyProtection keyProtection = NoKeyProtection;
    int userAuthenticationValidity = 30;
    UserAuthenticators userAuthenticators = StrongBiometric;
    /// A read job's texts of the authentication prompt; empty for the defaults.
    QString promptTitle;
    QString promptSubtitle;
    QString promptDescription;
    QString promptCancelText;
    KeySecurityLevel keySecurityLevel = UnknownSecurityLevel;
    QPointer<QSettings> settings;
    QString key;
    /// What a run reports that an earlier run's must never stand in for:
    /// reset as a whole as each run starts, also for a run that ends before
    /// its backend's part. Outputs that a failed run leaves as they were (a
    /// read's data) or that the backends reset themselves (keys) live outside.
    struct RunOutput
    {
        /// Whether a presence check found its entry.
        bool contains = false;
    };
    RunOutput output;
    /// The keys that a list or delete-all job found or removed.
    QStringList keys;
    JobRunState runs;
    /// Set once the run under way has been cancelled: it changes nothing it
    /// has not begun to change.
    bool cancelled = false;

private:
    Q_DISABLE_COPY(JobPrivate)
};

} // namespace Credvault

#endif // CREDVAULT_JOBPRIVATE_H
