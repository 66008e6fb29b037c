// SPDX-License-Identifier: BSD-3-Clause
#include "plannedjob.h"

namespace Model {

using namespace Credvault;

// Turns a plan into a job, and a finished job into what it reported. makeJob() picks the class
// from the plan's kind and hands the new job to setUpJob(), which also serves a job that is to be
// run again, so a job gets its properties the same way both times. The caller owns the job and
// starts it. Once a run has finished, observe() reads the result back, told the same kind that the
// job was made from.
Job *makeJob(const JobPlan &plan, QSettings *callersSettings)
{
    Job *job = nullptr;
    switch (plan.kind) {
    case JobKind::Write:
        job = new WritePasswordJob(plan.service);
        break;
    case JobKind::Read:
        job = new ReadPasswordJob(plan.service);
        break;
    case JobKind::Delete:
        job = new DeletePasswordJob(plan.service);
        break;
    case JobKind::List:
        job = new ListPasswordsJob(plan.service);
        break;
    case JobKind::DeleteAll:
        job = new DeleteAllPasswordsJob(plan.service);
        break;
    case JobKind::Contains:
        job = new ContainsPasswordJob(plan.service);
        break;
    }
    setUpJob(job, plan, callersSettings);
    return job;
}

void setUpJob(Job *job, const JobPlan &plan, QSettings *callersSettings)
{
    if (plan.usesKey())
        job->setKey(plan.key);
    // Passing null clears the settings object that an earlier plan of the same job may have set.
    job->setSettings(plan.callersSettings ? callersSettings : nullptr);
    job->setAutoDelete(plan.autoDelete);
    if (auto *write = qobject_cast<WritePasswordJob *>(job)) {
        if (plan.binary)
            write->setBinaryData(plan.data);
        else
            write->setTextData(QString::fromUtf8(plan.data));
        write->setKeyProtection(KeyProtection(plan.protection));
        write->setUserAuthenticationValidity(plan.validity);
        write->setUserAuthenticators(UserAuthenticators(plan.authenticators));
    }
}

// The kind must be the one that the job was made with: the casts below are static, so a wrong kind
// is undefined behaviour.
Observed observe(const Job *job, JobKind kind)
{
    Observed observed;
    observed.error = job->error();
    observed.message = job->errorString();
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
    case JobKind::Contains:
        // A presence check has no data of its own, so "1" stands for found and an empty array for
        // not found.
        observed.data =
            static_cast<const ContainsPasswordJob *>(job)->contains() ? QByteArray("1") : QByteArray();
        break;
    }
    return observed;
}

} // namespace Model
