// SPDX-License-Identifier: BSD-3-Clause
#include "jobprivate.h"

#include "plaintextstore.h"
#include "processlock.h"

#include <QCoreApplication>
#include <QTimer>

namespace Credvault {

namespace {

// Long enough for the other process's key generation on a slow keystore.
constexpr std::chrono::minutes lockTimeout(2);
// Short first waits keep a process that runs jobs back to back from shutting
// the others out for long.
constexpr std::chrono::milliseconds firstLockPause(1);
constexpr std::chrono::milliseconds longestLockPause(16);

QString settingsLockError(const char *message)
{
    return QCoreApplication::translate("Credvault::PlainTextStore", message);
}

} // namespace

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

void JobPrivate::lockSettings(std::function<void(std::shared_ptr<ProcessLock>)> locked)
{
    // Without a settings object of the caller's, the run makes its own where
    // it works, and checks that it has the file locked here.
    const QString settingsFile = settings ? settings->fileName() : PlainTextStore::settingsFileName(service);
    if (settingsFile.isEmpty()) {
        locked(nullptr);
        return;
    }
    // Not the ".lock" that QSettings takes around each sync: this one is held
    // for the whole job, keystore work included.
    m_lockDeadline = QDeadlineTimer(lockTimeout);
    tryLock(settingsFile + QLatin1String(".credvault.lock"), std::make_shared<ProcessLock>(), firstLockPause,
            locked);
}

void JobPrivate::tryLock(const QString &lockFileName, const std::shared_ptr<ProcessLock> &lock,
                         std::chrono::milliseconds pause,
                         const std::function<void(std::shared_ptr<ProcessLock>)> &locked)
{
    switch (lock->tryLock(lockFileName)) {
    case ProcessLock::Locked:
        locked(lock);
        return;
    case ProcessLock::Unavailable:
        // No lock file can be made where no other process can write either.
        locked(nullptr);
        return;
    case ProcessLock::NotAFile:
        finish({AccessError,
                settingsLockError(
                    QT_TRANSLATE_NOOP("Credvault::PlainTextStore",
                                      "Could not lock settings: the lock file is not a regular file"))});
        return;
    case ProcessLock::Busy:
        break;
    }
    if (m_lockDeadline.hasExpired()) {
        finish(
            {AccessError,
             settingsLockError(QT_TRANSLATE_NOOP(
                 "Credvault::PlainTextStore", "Could not lock settings: another process kept them locked"))});
        return;
    }
    // The event loop runs meanwhile; a deleted job's timer goes with it.
    QTimer::singleShot(pause, this, [this, lockFileName, lock, pause, locked] {
        tryLock(lockFileName, lock, std::min(pause * 2, longestLockPause), locked);
    });
}

} // namespace Credvault
