// SPDX-License-Identifier: BSD-3-Clause
#include "credvault.h"

#include "jobexecutor.h"
#include "jobprivate.h"

#include <QEvent>
#include <QThread>

#include <atomic>
#include <utility>

namespace Credvault {

Job::Job(JobPrivate *d, QObject *parent)
    : QObject(parent)
    , d(d)
{ }

Job::~Job()
{
    JobExecutor::instance()->destroyed(d.get(), d->abandonWork(JobPrivate::Abandon::JobDeleted));
}

QString Job::service() const
{
    return d->service;
}

QString Job::key() const
{
    return d->key;
}

void Job::setKey(const QString &key)
{
    d->key = key;
}

QSettings *Job::settings() const
{
    return d->settings;
}

void Job::setSettings(QSettings *settings)
{
    d->settings = settings;
}

bool Job::autoDelete() const
{
    return d->autoDelete;
}

void Job::setAutoDelete(bool autoDelete)
{
    d->autoDelete = autoDelete;
}

bool Job::insecureFallback() const
{
    return d->insecureFallback;
}

void Job::setInsecureFallback(bool insecureFallback)
{
    d->insecureFallback = insecureFallback;
}

MacOSKeychainPreference Job::macOSKeychainPreference() const
{
    return d->macOSKeychainPreference;
}

void Job::setMacOSKeychainPreference(MacOSKeychainPreference preference)
{
    d->macOSKeychainPreference = preference;
}

Error Job::error() const
{
    return d->error;
}

void Job::setError(Error error)
{
    d->error = error;
}

QString Job::errorString() const
{
    return d->errorString;
}

void Job::setErrorString(const QString &errorString)
{
    d->errorString = errorString;
}

void Job::start()
{
    if (thread() != QThread::currentThread()) {
        static std::atomic_flag warned = ATOMIC_FLAG_INIT;
        if (!warned.test_and_set())
            qWarning(
                "Credvault::Job::start() was called from a thread that does not own the job: the job runs "
                "on the thread that owns it, which emits finished(), and reads its properties there");
    }
    JobExecutor::instance()->started(d.get());
    QMetaObject::invokeMethod(this, &Job::doStart, Qt::QueuedConnection);
}

void Job::cancel()
{
    if (JobExecutor::instance()->cancel(d.get()) != JobExecutor::Cancellation::GivenUp)
        return;
    // From the event loop: the caller may be about to connect, or to delete
    // the job, and a slot must never run inside cancel().
    QMetaObject::invokeMethod(
        this, [this] { d->finish(JobPrivate::cancelledResult()); }, Qt::QueuedConnection);
}

void Job::doStart()
{
    JobExecutor::instance()->enqueue(d.get());
}

void Job::scheduledStart()
{
    // Each run reports its own outcome: a job started again after a failure
    // must not report the earlier error once it succeeds.
    d->error = NoError;
    d->errorString = QString();
    d->output = {};
    d->cancelled = false;

    if (d->service.isEmpty() && d->key.isEmpty()) {
        d->error = EntryNotFound;
        d->errorString = tr("Both service name and key are empty");
        emitFinished();
        return;
    }
    d->scheduledStart();
}

void Job::emitFinished()
{
    JobExecutor *const queue = JobExecutor::instance();
    const quint64 finishing = queue->finishing(d.get());
    Q_EMIT finished(this);
    // A job started again from a slot (a retry) lives until that run is over.
    queue->finished(d.get(), finishing, d->autoDelete);
}

void Job::emitFinishedWithError(Error error, const QString &errorString)
{
    d->error = error;
    d->errorString = errorString;
    emitFinished();
}

bool Job::event(QEvent *event)
{
    // Started again after its automatic deletion was posted: the deletion
    // waits for the end of that run, which posts it anew.
    if (event->type() == QEvent::DeferredDelete && !JobExecutor::instance()->deletionDue(d.get()))
        return true;
    return QObject::event(event);
}

} // namespace Credvault
