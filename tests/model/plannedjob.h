// SPDX-License-Identifier: BSD-3-Clause
#ifndef MODEL_PLANNEDJOB_H
#define MODEL_PLANNEDJOB_H

#include "operation.h"
#include "storemodel.h"

#include <credvault.h>

QT_BEGIN_NAMESPACE
class QSettings;
QT_END_NAMESPACE

namespace Model {

// Makes the job that a plan describes, set up as it says, not started.
Credvault::Job *makeJob(const JobPlan &plan, QSettings *callersSettings);
// Sets a job's properties as a plan of the same kind says: before a restart.
void setUpJob(Credvault::Job *job, const JobPlan &plan, QSettings *callersSettings);
// What a finished run of the job reported.
Observed observe(const Credvault::Job *job, JobKind kind);

} // namespace Model

#endif // MODEL_PLANNEDJOB_H
