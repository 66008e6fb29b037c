// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_ENTRYJOBPRIVATE_H
#define CREDVAULT_ENTRYJOBPRIVATE_H

#include "jobprivate.h"
#include "plaintextstore.h"
#include "processlock.h"

#include <QCoreApplication>

#include <memory>
#include <optional>
#include <utility>

namespace Credvault {

/// The base of the jobs on entries in settings with key pairs in the Keystore.
///
/// A job kind describes its run as a value type with the job's inputs, what
/// its steps find and what it gives back, and three steps:
///   Result readSettings(PlainTextStore &store);
///   Result useKeystore(const WorkContext &context);
///   Result writeSettings(PlainTextStore &store);
/// and a bool callersSettings, set by runEntryJob(). readSettings may also
/// store what must be known should the run end before writeSettings.
/// With a settings object of the caller's, the settings steps run on the job's
/// thread (prepare and apply), and the keystore step between them is the
/// work. Without one, the whole run is the work, with a settings object made
/// where it runs. A step that fails ends the run. Once the job has been
/// deleted, writeSettings does not run, unless the run finishes what it began.
class CREDVAULT_EXPORT EntryJobPrivate : public JobPrivate
{
    Q_OBJECT

public:
    using JobPrivate::JobPrivate;

protected:
    /// What a run does when its job is deleted while it works.
    enum class OnDeletion {
        /// Stores nothing more: a write whose data no one waits for any more.
        StoreNothingMore,
        /// Finishes whole what it has begun: a delete, as an entry whose key
        /// pair went and whose values stayed could never be read again. Its
        /// keystore step checks WorkContext::jobDeleted() before it begins,
        /// and its writeSettings removes only what that step removed from
        /// the keystore. With a settings object of the caller's, the job's
        /// deletion waits for the keystore step and runs writeSettings.
        FinishWhatBegan,
    };

    /// Runs @p run for the entries of @p runKey (the null key for the jobs on
    /// all of a service's entries), then gives it to @p takeOutput, with the
    /// result, just before the job finishes; not when a check before the run
    /// failed.
    template<typename Run, typename TakeOutput>
    void runEntryJob(const QString &runKey, Run run, TakeOutput takeOutput,
                     OnDeletion onDeletion = OnDeletion::StoreNothingMore);

    /// The error of a run whose caller's settings object was destroyed while
    /// the run waited or worked.
    static Result settingsGone();

private:
    /// Runs the three steps on a settings object made for the run, unless its
    /// file is not @p lockedFile, the one whose lock was taken: then nothing.
    template<typename Run>
    static std::optional<Result> runWhole(const QString &service, const QString &lockedFile, Run &run,
                                          const WorkContext &context, OnDeletion onDeletion);
};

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
    store.refresh();
    Result result = run.readSettings(store);
    if (result.error == NoError)
        result = run.useKeystore(context);
    if (result.error == NoError && (onDeletion == OnDeletion::FinishWhatBegan || !context.jobDeleted()))
        result = run.writeSettings(store);
    return result;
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
        if (!run.callersSettings) {
            runWork(
                [service = service, lockedFile, run = std::move(run), lock = std::move(lock),
                 onDeletion](const WorkContext &context) mutable {
                    const std::optional<Result> result = runWhole(service, lockedFile, run, context, onDeletion);
                    return std::make_pair(result, std::move(run));
                },
                [this, runKey,
                 takeOutput = std::move(takeOutput)](std::pair<std::optional<Result>, Run> done) mutable {
                    if (!done.first) {
                        // Again, with the lock of the file where the settings are now.
                        runEntryJob(runKey, std::move(done.second), std::move(takeOutput));
                        return;
                    }
                    takeOutput(done.second, *done.first);
                    finish(*done.first);
                });
            return;
        }

        if (!callers) {
            finish(settingsGone());
            return;
        }
        Result prepared;
        {
            PlainTextStore store(service, callers);
            store.refresh();
            prepared = run.readSettings(store);
        }
        if (prepared.error != NoError) {
            takeOutput(run, prepared);
            finish(prepared);
            return;
        }
        // The work holds the lock too: should the job be deleted meanwhile,
        // no other process gets in before the key pair work is over.
        auto work = [run = std::move(run), workLock = lock](const WorkContext &context) mutable {
            const Result result = run.useKeystore(context);
            workLock.reset();
            return std::make_pair(result, std::move(run));
        };
        auto apply = [this, callers, lock,
                      takeOutput = std::move(takeOutput)](std::pair<Result, Run> done) mutable {
            Result result = done.first;
            if (result.error == NoError) {
                if (callers) {
                    PlainTextStore store(service, callers);
                    result = done.second.writeSettings(store);
                } else {
                    result = settingsGone();
                }
            }
            // Callers may start the next job on the same settings from their slots.
            lock.reset();
            takeOutput(done.second, result);
            finish(result);
        };
        if (onDeletion == OnDeletion::StoreNothingMore) {
            runWork(std::move(work), std::move(apply));
            return;
        }
        runWork(std::move(work), std::move(apply),
                [service = service, callers, lock = std::move(lock)](std::pair<Result, Run> done) {
                    if (done.first.error == NoError && callers) {
                        PlainTextStore store(service, callers);
                        done.second.writeSettings(store);
                    }
                });
    });
}

} // namespace Credvault

#endif // CREDVAULT_ENTRYJOBPRIVATE_H
