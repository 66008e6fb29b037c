// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_ENTRYJOBPRIVATE_H
#define CREDVAULT_ENTRYJOBPRIVATE_H

#include "jobprivate.h"
#include "plaintextstore.h"
#include "processlock.h"
#include "workphase.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace Credvault {

/// One step of an entry job's run: on the settings or on the keystore.
template<typename Run>
struct EntryStep
{
    using SettingsStep = JobTypes::Result (Run::*)(PlainTextStore &);
    using KeystoreStep = JobTypes::Result (Run::*)(const WorkContext &);

    SettingsStep onSettings = nullptr;
    KeystoreStep onKeystore = nullptr;

    static constexpr EntryStep settings(SettingsStep step) { return {step, nullptr}; }
    static constexpr EntryStep keystore(KeystoreStep step) { return {nullptr, step}; }
};

/// The base of the jobs on entries in settings with key pairs in the Keystore.
///
/// A job kind describes its run as a value type with the job's inputs, what
/// its steps find and what it gives back, a bool callersSettings, set by
/// runEntryJob(), and its steps in order, from a static function steps()
/// that returns an array of EntryStep: each a member function
///   Result step(PlainTextStore &store);        // on the settings
///   Result step(const WorkContext &context);   // on the keystore
/// The first step reads the settings; a step may store what must be known
/// should the run end before a later one. With a settings object of the
/// caller's, the settings steps run on the job's thread, and each stretch of
/// keystore steps between them is work. Without one, the whole run is the
/// work, with a settings object made where it runs. A step that fails ends
/// the run. Once the job has been deleted, no settings step after the first
/// runs, unless the run finishes what it began.
class CREDVAULT_EXPORT EntryJobPrivate : public JobPrivate
{
    Q_OBJECT

public:
    EntryJobPrivate(const QString &service, Job *q);

    std::optional<QFuture<void>> abandonWork(Abandon why) override;
    bool stopWork() override;

protected:
    /// What a run does when its job is deleted while it works.
    enum class OnDeletion {
        /// Stores nothing more: a write whose data no one waits for any more.
        StoreNothingMore,
        /// Finishes whole what it has begun: a delete, as an entry whose
        /// values went and whose key pair stayed is gone, but one whose key
        /// pair went and whose values stayed could never be read again. A run
        /// that has not begun when its job is deleted does nothing; with a
        /// settings object of the caller's, the job's deletion waits for the
        /// keystore steps under way and runs the rest of the run.
        FinishWhatBegan,
    };

    /// What @p takeOutput of runEntryJob() may tell, when it returns a value.
    enum class AfterRun {
        Finish,
        /// The job goes on after the run (a read's prompt) and finishes later;
        /// it stays the queue's running job until then.
        GoOn,
    };

    /// Runs @p run for the entries of @p runKey (the null key for the jobs on
    /// all of a service's entries), then gives it to @p takeOutput, with the
    /// result, just before the job finishes; not when a check before the run
    /// failed. A @p takeOutput that returns AfterRun::GoOn keeps the job from
    /// finishing, with the settings lock released.
    template<typename Run, typename TakeOutput>
    void runEntryJob(const QString &runKey, Run run, TakeOutput takeOutput,
                     OnDeletion onDeletion = OnDeletion::StoreNothingMore);

    /// The error of a run whose caller's settings object was destroyed while
    /// the run waited or worked.
    static Result settingsGone();

    /// The job's work phase, for what a job does after its run.
    WorkPhase &workPhase() { return m_work; }

private:
    /// Gives the run's output to @p takeOutput and finishes, unless it says the job goes on.
    template<typename Run, typename TakeOutput>
    void endRun(TakeOutput &takeOutput, Run &run, const Result &result);

    /// Takes the lock of the settings that the run uses against other
    /// processes, then calls @p locked with it: at once when it is free,
    /// else from the event loop once it is, so that the wait never blocks this
    /// thread. The lock is null where no lock file can be made (settings that
    /// cannot be written either). Finishes the run with AccessError instead
    /// when another process keeps the lock for two minutes, or when the lock
    /// file is not a regular file.
    void lockSettings(std::function<void(std::shared_ptr<ProcessLock>)> locked);
    void tryLock(const QString &lockFileName, const std::shared_ptr<ProcessLock> &lock,
                 std::chrono::milliseconds pause,
                 const std::function<void(std::shared_ptr<ProcessLock>)> &locked);

    /// Runs the steps on a settings object made for the run, unless its file
    /// is not @p lockedFile, the one whose lock was taken: then nothing.
    template<typename Run>
    static std::optional<Result> runWhole(const QString &service, const QString &lockedFile, Run &run,
                                          const WorkContext &context, OnDeletion onDeletion);

    /// Runs the steps of @p run from @p next on, with the caller's settings
    /// object @p callers, the keystore ones as work.
    template<typename Run, typename TakeOutput>
    void runWithCallersSettings(Run run, std::size_t next, QPointer<QSettings> callers,
                                std::shared_ptr<ProcessLock> lock, TakeOutput takeOutput,
                                OnDeletion onDeletion);

    /// Runs the steps of @p run from @p next on, here and at once: the rest of
    /// a run whose job is being deleted.
    /// @return the run's outcome.
    template<typename Run>
    static Result finishHere(const QString &service, Run &run, std::size_t next,
                             const QPointer<QSettings> &callers);

    WorkPhase m_work {this};
    QDeadlineTimer m_lockDeadline;
    /// Counts the lock waits given up: a pause of one that was is dropped.
    quint64 m_abandonedLockWaits = 0;
};

template<typename Run, typename TakeOutput>
void EntryJobPrivate::endRun(TakeOutput &takeOutput, Run &run, const Result &result)
{
    if constexpr (std::is_void_v<std::invoke_result_t<TakeOutput &, Run &, const Result &>>) {
        takeOutput(run, result);
        finish(result);
    } else {
        if (takeOutput(run, result) == AfterRun::Finish)
            finish(result);
    }
}

template<typename Run>
std::optional<JobTypes::Result> EntryJobPrivate::runWhole(const QString &service, const QString &lockedFile,
                                                          Run &run, const WorkContext &context,
                                                          OnDeletion onDeletion)
{
    PlainTextStore store(service, nullptr);
    // The lock was taken for the file that the last run's settings had; the
    // settings have moved since (QSettings::setPath()), and the store has
    // noted where to.
    if (store.fileName() != lockedFile)
        return std::nullopt;
    if (onDeletion == OnDeletion::FinishWhatBegan && context.runStopped())
        return cancelledResult();
    store.refresh();
    Result result;
    bool first = true;
    for (const EntryStep<Run> &step : Run::steps()) {
        if (step.onSettings) {
            if (!first && onDeletion == OnDeletion::StoreNothingMore && context.runStopped()) {
                result = cancelledResult();
                break;
            }
            result = (run.*step.onSettings)(store);
        } else {
            result = (run.*step.onKeystore)(context);
        }
        first = false;
        if (result.error != NoError)
            break;
    }
    return result;
}

template<typename Run>
JobTypes::Result EntryJobPrivate::finishHere(const QString &service, Run &run, std::size_t next,
                                             const QPointer<QSettings> &callers)
{
    const auto steps = Run::steps();
    Result result;
    for (; next < steps.size(); ++next) {
        const EntryStep<Run> &step = steps[next];
        if (step.onSettings) {
            if (!callers)
                return settingsGone();
            PlainTextStore store(service, callers);
            result = (run.*step.onSettings)(store);
        } else {
            result = (run.*step.onKeystore)(WorkContext());
        }
        if (result.error != NoError)
            break;
    }
    return result;
}

template<typename Run, typename TakeOutput>
void EntryJobPrivate::runWithCallersSettings(Run run, std::size_t next, QPointer<QSettings> callers,
                                             std::shared_ptr<ProcessLock> lock, TakeOutput takeOutput,
                                             OnDeletion onDeletion)
{
    const auto steps = Run::steps();
    Result result;
    while (next < steps.size() && steps[next].onSettings) {
        if (!callers) {
            result = settingsGone();
            break;
        }
        // Cancelled during the keystore work: a run that stores nothing more stops here.
        if (next > 0 && cancelled && onDeletion == OnDeletion::StoreNothingMore) {
            result = cancelledResult();
            break;
        }
        PlainTextStore store(service, callers);
        if (next == 0)
            store.refresh();
        result = (run.*steps[next].onSettings)(store);
        ++next;
        if (result.error != NoError)
            break;
    }
    if (result.error != NoError || next == steps.size()) {
        // Callers may start the next job on the same settings from their slots.
        lock.reset();
        endRun(takeOutput, run, result);
        return;
    }

    std::size_t end = next;
    while (end < steps.size() && steps[end].onKeystore)
        ++end;
    // The work holds the lock too: should the job be deleted meanwhile,
    // no other process gets in before the key pair work is over.
    auto work = [run = std::move(run), next, end, workLock = lock](const WorkContext &context) mutable {
        const auto steps = Run::steps();
        Result result;
        for (std::size_t step = next; step < end && result.error == NoError; ++step)
            result = (run.*steps[step].onKeystore)(context);
        workLock.reset();
        return std::make_pair(result, std::move(run));
    };
    auto apply = [this, end, callers, lock, takeOutput = std::move(takeOutput),
                  onDeletion](std::pair<Result, Run> done) mutable {
        if (done.first.error != NoError) {
            lock.reset();
            endRun(takeOutput, done.second, done.first);
            return;
        }
        runWithCallersSettings(std::move(done.second), end, std::move(callers), std::move(lock),
                               std::move(takeOutput), onDeletion);
    };
    if (onDeletion == OnDeletion::StoreNothingMore) {
        m_work.run(std::move(work), std::move(apply));
        return;
    }
    m_work.run(std::move(work), std::move(apply),
               [service = service, end, callers, lock = std::move(lock)](std::pair<Result, Run> done) {
                   if (done.first.error != NoError)
                       return done.first;
                   return finishHere(service, done.second, end, callers);
               });
}

template<typename Run, typename TakeOutput>
void EntryJobPrivate::runEntryJob(const QString &runKey, Run run, TakeOutput takeOutput,
                                  OnDeletion onDeletion)
{
    const QString refusal = PlainTextStore::nameRefusal(service, settings, runKey);
    if (!refusal.isNull()) {
        finish({OtherError, refusal});
        return;
    }
    run.callersSettings = !settings.isNull();
    // The file that lockSettings() locks, when the run makes its own settings object.
    const QString lockedFile = run.callersSettings ? QString() : PlainTextStore::settingsFileName(service);
    lockSettings([this, runKey, lockedFile, run = std::move(run), takeOutput = std::move(takeOutput),
                  callers = settings, onDeletion](std::shared_ptr<ProcessLock> lock) mutable {
        if (run.callersSettings) {
            runWithCallersSettings(std::move(run), 0, std::move(callers), std::move(lock),
                                   std::move(takeOutput), onDeletion);
            return;
        }
        m_work.run(
            [service = service, lockedFile, run = std::move(run), lock = std::move(lock),
             onDeletion](const WorkContext &context) mutable {
                const std::optional<Result> result = runWhole(service, lockedFile, run, context, onDeletion);
                return std::make_pair(result, std::move(run));
            },
            [this, runKey, takeOutput = std::move(takeOutput),
             onDeletion](std::pair<std::optional<Result>, Run> done) mutable {
                if (!done.first && cancelled) {
                    // Nothing was done: the settings had moved.
                    finish(cancelledResult());
                    return;
                }
                if (!done.first) {
                    // Again, with the lock of the file where the settings are now.
                    runEntryJob(runKey, std::move(done.second), std::move(takeOutput), onDeletion);
                    return;
                }
                endRun(takeOutput, done.second, *done.first);
            });
    });
}

} // namespace Credvault

#endif // CREDVAULT_ENTRYJOBPRIVATE_H
