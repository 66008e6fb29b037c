// SPDX-License-Identifier: BSD-3-Clause
#include "entryjobprivate.h"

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

EntryJobPrivate::EntryJobPrivate(const QString &service, Job *q)
    : JobPrivate(service, q)
{ }

std::optional<QFuture<void>> EntryJobPrivate::abandonWork(Abandon)
{
    // A cancelled job lives on, and so would the pauses of its wait.
    ++m_abandonedLockWaits;
    return m_work.abandon();
}

bool EntryJobPrivate::stopWork()
{
    return m_work.stop();
}

// Builds an AccessError whose text is looked up in PlainTextStore's translation context, not in
// this class's own.
JobTypes::Result EntryJobPrivate::settingsGone()
{
    return {AccessError,
            QCoreApplication::translate("Credvault::PlainTextStore",
                                        "Could not store data in settings: access error")};
}

void EntryJobPrivate::lockSettings(std::function<void(std::shared_ptr<ProcessLock>)> locked)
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

void EntryJobPrivate::tryLock(const QString &lockFileName, const std::shared_ptr<ProcessLock> &lock,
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
    QTimer::singleShot(pause, this, [this, lockFileName, lock, pause, locked, wait = m_abandonedLockWaits] {
        if (wait != m_abandonedLockWaits)
            return;
        tryLock(lockFileName, lock, std::min(pause * 2, longestLockPause), locked);
    });
}

} // namespace Credvault
