// SPDX-License-Identifier: BSD-3-Clause
#include "secretservicedeleteallpasswordsjobprivate.h"

#include "jobprivatefactory.h"

namespace Credvault {

// Widens the one-entry delete to the whole service by handing Scope::AllEntries to the base
// constructor; gathering, unlocking, deleting and collecting the removed keys all stay in the base
// class.
SecretServiceDeleteAllPasswordsJobPrivate::SecretServiceDeleteAllPasswordsJobPrivate(const QString &service,
                                                                                     DeleteAllPasswordsJob *q)
    : SecretServiceDeletePasswordJobPrivate(service, q, Scope::AllEntries)
{ }

JobPrivate *JobPrivateFactory::create(const QString &service, DeleteAllPasswordsJob *q)
{
    return new SecretServiceDeleteAllPasswordsJobPrivate(service, q);
}

} // namespace Credvault
