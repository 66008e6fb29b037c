// SPDX-License-Identifier: BSD-3-Clause
#include "credvault.h"

#include "jobprivate.h"
#include "jobprivatefactory.h"

namespace Credvault {

// Reports whether an entry exists: the type of this picks the factory overload, and
// Job::scheduledStart() resets the output contains() reads.
ContainsPasswordJob::ContainsPasswordJob(const QString &service, QObject *parent)
    : Job(JobPrivateFactory::create(service, this), parent)
{ }

ContainsPasswordJob::~ContainsPasswordJob() = default;

bool ContainsPasswordJob::contains() const
{
    return d->output.contains;
}

} // namespace Credvault
