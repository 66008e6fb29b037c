// SPDX-License-Identifier: BSD-3-Clause
#include "credvault.h"

#include "jobprivate.h"
#include "jobprivatefactory.h"

namespace Credvault {

// The type of this picks the create() overload, which runs before the Job base is constructed.
ListPasswordsJob::ListPasswordsJob(const QString &service, QObject *parent)
    : Job(JobPrivateFactory::create(service, this), parent)
{ }

ListPasswordsJob::~ListPasswordsJob() = default;

QStringList ListPasswordsJob::keys() const
{
    return d->keys;
}

} // namespace Credvault
