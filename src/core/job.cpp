// SPDX-License-Identifier: BSD-3-Clause
#include "credvault.h"

#include "jobexecutor.h"
#include "jobprivate.h"

#include <QEvent>

namespace Credvault {

Job::Job(JobPrivate *d, QObject *parent)
    : QObject(parent)
    , d(d)
{ }

Job::~Job()
{
    if (const std::optional<QFuture<void>> work = d->abandonWork(JobPrivate::Abandon::JobDeleted))
        JobExecutor::instance()->holdUntilReturned(*work);
    if (d->unfinishedStarts > 0)
        JobExecutor::instance()->jobDestroyed(this);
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
    ++d->unfinishedStarts;
    QMetaObject::invokeMethod(this, &Job::doStart, Qt::QueuedConnection);
}

void Job::doStart()
{
    JobExecutor::instance()->enqueue(this);
}

void Job::scheduledStart()
{
    // Each run reports its own outcome: a job started again after a failure
    // must not report the earlier error once it succeeds.
    d->error = NoError;
    d->errorString = QString();
    d->contains = false;

    if (d->service.isEmpty() && d->key.isEmpty()) {
        d->error = EntryNotFound;
        d->errorString = tr("Both service name and key are empty");
        emitFinished();
        return;
    }
    d->scheduledStart();
}

void Job::abandonRun()
{
    if (const std::optional<QFuture<void>> work = d->abandonWork(JobPrivate::Abandon::ThreadEnded))
        JobExecutor::instance()->holdUntilReturned(*work);
}

void Job::emitFinished()
{
    if (d->unfinishedStarts > 0)
        --d->unfinishedStarts;
    JobExecutor *const queue = JobExecutor::instance();
    queue->jobFinishing(this);
    ++d->finishedEmissions;
    Q_EMIT finished(this);
    --d->finishedEmissions;
    // A job started again from a slot (a retry) lives until that run is over.
    // A slot that waits for that run in a nested event loop sees it finish in
    // an emission of its own: only the outermost one may delete the job.
    if (d->autoDelete && d->unfinishedStarts == 0 && d->finishedEmissions == 0) {
        d->autoDeletePosted = true;
        deleteLater();
    }
    // Last: the next job may start from here and run a nested event loop of
    // its slots, in which the application may delete this finished job.
    queue->jobFinished(this);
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
    if (event->type() == QEvent::DeferredDelete && d->autoDeletePosted && d->unfinishedStarts > 0) {
        d->autoDeletePosted = false;
        return true;
    }
    return QObject::event(event);
}

} // namespace Credvault
