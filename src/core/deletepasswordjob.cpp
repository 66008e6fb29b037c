// SPDX-License-Identifier: BSD-3-Clause
#include "credvault.h"

#include "jobprivate.h"
#include "jobprivatefactory.h"

namespace Credvault {

// Only picks the factory overload by the type of this; starting, finishing and errors are handled
// in Job.
DeletePasswordJob::DeletePasswordJob(const QString &service, QObject *parent)
    : Job(JobPrivateFactory::create(service, this), parent)
{ }

DeletePasswordJob::~DeletePasswordJob() = default;

} // namespace Credvault
