// SPDX-License-Identifier: BSD-3-Clause
#include "credvault.h"

#include "jobexecutor.h"
#include "jobprivate.h"

namespace Credvault {

Job::Job(JobPrivate *d, QObject *parent)
    : QObject(parent)
    , d(d)
{ }

Job::~Job() = default;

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
    QMetaObject::invokeMethod(this, "doStart", Qt::QueuedConnection);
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
    d->emittingFinished = true;
    Q_EMIT finished(this);
    d->emittingFinished = false;
    if (d->autoDelete)
        deleteLater();
}

void Job::emitFinishedWithError(Error error, const QString &errorString)
{
    d->error = error;
    d->errorString = errorString;
    emitFinished();
}

} // namespace Credvault
