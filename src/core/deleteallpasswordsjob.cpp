// SPDX-License-Identifier: BSD-3-Clause
#include "credvault.h"

#include "jobprivate.h"
#include "jobprivatefactory.h"

namespace Credvault {

// Ties the job to the factory overload for its type; keys() returns whatever list the private
// object holds when called.
DeleteAllPasswordsJob::DeleteAllPasswordsJob(const QString &service, QObject *parent)
    : Job(JobPrivateFactory::create(service, this), parent)
{ }

DeleteAllPasswordsJob::~DeleteAllPasswordsJob() = default;

QStringList DeleteAllPasswordsJob::keys() const
{
    return d->keys;
}

} // namespace Credvault
