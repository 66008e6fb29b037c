// SPDX-License-Identifier: BSD-3-Clause
#ifndef MODEL_SPECJOB_H
#define MODEL_SPECJOB_H

#include "operation.h"
#include "storemodel.h"

#include <credvault.h>

QT_BEGIN_NAMESPACE
class QSettings;
QT_END_NAMESPACE

namespace Model {

// Makes the job that a spec describes, set up as it says, not started.
Credvault::Job *makeJob(const JobSpec &spec, QSettings *callersSettings);
// Sets a job's properties as a spec of the same kind says: before a restart.
void setUpJob(Credvault::Job *job, const JobSpec &spec, QSettings *callersSettings);
// What a finished run of the job reported.
Observed observe(const Credvault::Job *job, JobKind kind);

} // namespace Model

#endif // MODEL_SPECJOB_H
