// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_JOBPRIVATE_H
#define CREDVAULT_JOBPRIVATE_H

#include "credvault.h"
#include "jobtypes.h"
#include "jobworker.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace Credvault {

class ProcessLock;

/// The state of one job, and the base of the backend's job kinds: each kind
/// implements scheduledStart(). The public job owns its record.
///
/// A run goes through at most three phases: it prepares here, on the job's
/// thread; its work runs on the library's worker with background execution,
/// else here at once; and it applies the work's output here and finishes.
/// The work gets its inputs by value and gives its output by value.
class CREDVAULT_EXPORT JobPrivate : public QObject, public JobTypes
{
    Q_OBJECT

public:
    JobPrivate(const QString &service, Job *q);
    ~JobPrivate() override;

    /// Runs the job. Every path ends in exactly one call of
    /// q->emitFinished() or q->emitFinishedWithError().
    virtual void scheduledStart() = 0;

    /// Ends the run with @p result: emitFinished() on success, else
    /// emitFinishedWithError().
    void finish(const Result &result);

    /// Runs @p work, then calls @p apply here with what it returned. Without
    /// background execution both happen at once. With it, @p work runs on the
    /// worker and must touch nothing of the job, its settings or any QObject;
    /// @p apply runs from this thread's event loop, unless the job has been
    /// deleted by then. A deleted job's work is told so (WorkContext) and
    /// holds up the queue until it has returned: no two jobs' work overlaps.
    template<typename Work, typename Apply>
    void runWork(Work work, Apply apply);

    /// Takes the lock of the settings that the run uses against other
    /// processes, then calls @p locked with it: at once when it is free,
    /// else from the event loop once it is, so that the wait never blocks this
    /// thread. The lock is null where no lock file can be made (settings that
    /// cannot be written either). Finishes the run with AccessError instead
    /// when another process keeps the lock for two minutes, or when the lock
    /// file is not a regular file.
    void lockSettings(std::function<void(std::shared_ptr<ProcessLock>)> locked);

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
    KeySecurityLevel keySecurityLevel = UnknownSecurityLevel;
    QPointer<QSettings> settings;
    QString key;
    /// The keys that a list or delete-all job found or removed.
    QStringList keys;
    /// True while the job emits finished.
    bool emittingFinished = false;
    /// Starts whose run has not finished yet.
    int unfinishedStarts = 0;
    /// True when an automatic deletion has been posted and not yet carried out.
    bool autoDeletePosted = false;

private:
    void tryLock(const QString &lockFileName, const std::shared_ptr<ProcessLock> &lock,
                 std::chrono::milliseconds pause,
                 const std::function<void(std::shared_ptr<ProcessLock>)> &locked);

    /// The work that runs on the worker for this job, if any. Optional, as a
    /// default-constructed QFuture allocates: most jobs never have one.
    std::optional<QFuture<void>> m_pendingWork;
    QDeadlineTimer m_lockDeadline;

    Q_DISABLE_COPY(JobPrivate)
};

template<typename Work, typename Apply>
void JobPrivate::runWork(Work work, Apply apply)
{
    using Output = std::invoke_result_t<Work &, const WorkContext &>;
    if (!backgroundExecution()) {
        apply(work(WorkContext()));
        return;
    }

    auto promise = std::make_shared<QPromise<Output>>();
    const QFuture<Output> future = promise->future();
    auto *watcher = new QFutureWatcher<Output>(this);
    connect(watcher, &QFutureWatcherBase::finished, this,
            [this, watcher, apply = std::move(apply)]() mutable {
                m_pendingWork.reset();
                watcher->deleteLater();
                apply(watcher->future().takeResult());
            });
    watcher->setFuture(future);
    m_pendingWork = QFuture<void>(future);

    JobWorker::threadPool()->start([promise, work = std::optional<Work>(std::move(work)),
                                    context = WorkContext(QFuture<void>(future))]() mutable {
        promise->start();
        Output output = (*work)(context);
        // What the work holds (a lock, a settings object) goes here,
        // before the job's thread hears that the work is done.
        work.reset();
        promise->addResult(std::move(output));
        promise->finish();
        promise.reset();
    });
}

} // namespace Credvault

#endif // CREDVAULT_JOBPRIVATE_H
