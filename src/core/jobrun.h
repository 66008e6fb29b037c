// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_JOBRUN_H
#define CREDVAULT_JOBRUN_H

#include "jobprivate.h"
#include "plaintextstore.h"

#include <QPointer>
#include <QSettings>

#include <deque>
#include <memory>

namespace Credvault {

/// What one run of a job works on: the job's properties, taken when its turn
/// comes, and the entry store with its lock. Steps that run on the worker
/// use this, never the job.
struct CREDVAULT_EXPORT JobRun
{
    explicit JobRun(const JobPrivate &job);
    virtual ~JobRun();

    /// Makes the entry store and takes the settings' lock for the run.
    JobPrivate::Result openStore();
    /// The store, or an error when the caller's settings object has been
    /// destroyed since the run began.
    JobPrivate::Result checkStore() const;

    const QString service;
    const QString key;
    const QPointer<QSettings> settings;
    const bool hasCallersSettings;
    std::unique_ptr<PlainTextStore> store;
    /// The steps still to run, in order.
    std::deque<JobPrivate::KindedStep> steps;
    JobPrivate::Result result;
};

} // namespace Credvault

#endif // CREDVAULT_JOBRUN_H
