// SPDX-License-Identifier: BSD-3-Clause
#include "windowscredentialdeleteallpasswordsjobprivate.h"

#include "jobprivatefactory.h"

namespace Credvault {

WindowsCredentialDeleteAllPasswordsJobPrivate::WindowsCredentialDeleteAllPasswordsJobPrivate(
    const QString &service, DeleteAllPasswordsJob *q)
    : WindowsCredentialDeletePasswordJobPrivate(service, q, Scope::AllEntries)
{ }

JobPrivate *JobPrivateFactory::create(const QString &service, DeleteAllPasswordsJob *q)
{
    return new WindowsCredentialDeleteAllPasswordsJobPrivate(service, q);
}

} // namespace Credvault
