// SPDX-License-Identifier: BSD-3-Clause
#include "specjob.h"

namespace Model {

using namespace Credvault;

// The kind decides the class and setUpJob() does the rest, so a new job and one set up again
// before a restart get their properties from the same code.
Job *makeJob(const JobSpec &spec, QSettings *callersSettings)
{
    Job *job = nullptr;
    // A new kind needs a case here: without one job stays null, and setUpJob() dereferences it.
    switch (spec.kind) {
    case JobKind::Write:
        job = new WritePasswordJob(spec.service);
        break;
    case JobKind::Read:
        job = new ReadPasswordJob(spec.service);
        break;
    case JobKind::Delete:
        job = new DeletePasswordJob(spec.service);
        break;
    case JobKind::List:
        job = new ListPasswordsJob(spec.service);
        break;
    case JobKind::DeleteAll:
        job = new DeleteAllPasswordsJob(spec.service);
        break;
    }
    setUpJob(job, spec, callersSettings);
    return job;
}

void setUpJob(Job *job, const JobSpec &spec, QSettings *callersSettings)
{
    if (spec.usesKey())
        job->setKey(spec.key);
    // Set in either case, null included, so that a job set up again does not keep the settings of
    // its run before.
    job->setSettings(spec.callersSettings ? callersSettings : nullptr);
    job->setAutoDelete(spec.autoDelete);
    if (auto *write = qobject_cast<WritePasswordJob *>(job)) {
        // fromUtf8() replaces invalid sequences, so data for a text write has to be valid UTF-8 if
        // a read is to return the same bytes.
        if (spec.binary)
            write->setBinaryData(spec.data);
        else
            write->setTextData(QString::fromUtf8(spec.data));
        write->setKeyProtection(KeyProtection(spec.protection));
        write->setUserAuthenticationValidity(spec.validity);
    }
}

Observed observe(const Job *job, JobKind kind)
{
    Observed observed;
    observed.error = job->error();
    observed.message = job->errorString();
    // The static casts rely on kind being the one the job was made with.
    switch (kind) {
    case JobKind::Write:
        observed.level = static_cast<const WritePasswordJob *>(job)->keySecurityLevel();
        break;
    case JobKind::Read:
        observed.data = static_cast<const ReadPasswordJob *>(job)->binaryData();
        break;
    case JobKind::Delete:
        break;
    case JobKind::List:
        observed.keys = static_cast<const ListPasswordsJob *>(job)->keys();
        break;
    case JobKind::DeleteAll:
        observed.keys = static_cast<const DeleteAllPasswordsJob *>(job)->keys();
        break;
    }
    return observed;
}

} // namespace Model
