// SPDX-License-Identifier: BSD-3-Clause
#include "jobprivatefactory.h"

#include "credentialstore.h"
#include "windowscredentialcontainspasswordjobprivate.h"
#include "windowscredentialdeletepasswordjobprivate.h"
#include "windowscredentiallistpasswordsjobprivate.h"
#include "windowscredentialreadpasswordjobprivate.h"
#include "windowscredentialwritepasswordjobprivate.h"

namespace Credvault {

// Makes the private object behind each kind of password job and tells whether the credential store
// can be reached. The create functions pass the service name and the public job on to a new object
// and share no state, so their order does not matter. Deleting one entry and deleting all of a
// service's entries use the same class, told apart by the Scope passed to it.
bool isAvailable()
{
    // A read of a name that no entry has: only a logon session without a
    // credential store (ERROR_NO_SUCH_LOGON_SESSION) gives anything but
    // EntryNotFound.
    StoredCredential none;
    // Success and errors other than AccessError count as available. The name has no second "/",
    // which head() adds even for an empty service and key ("credvault//").
    return CredentialStore::read(QStringLiteral("credvault/"), &none).error != AccessError;
}

JobPrivate *JobPrivateFactory::createReadPasswordJobPrivate(const QString &service, ReadPasswordJob *q)
{
    // The factory keeps no pointer to the object it returns.
    return new WindowsCredentialReadPasswordJobPrivate(service, q);
}

JobPrivate *JobPrivateFactory::createWritePasswordJobPrivate(const QString &service, WritePasswordJob *q)
{
    return new WindowsCredentialWritePasswordJobPrivate(service, q);
}

JobPrivate *JobPrivateFactory::createDeletePasswordJobPrivate(const QString &service, DeletePasswordJob *q)
{
    return new WindowsCredentialDeletePasswordJobPrivate(
        service, q, WindowsCredentialDeletePasswordJobPrivate::Scope::OneEntry);
}

JobPrivate *JobPrivateFactory::createListPasswordsJobPrivate(const QString &service, ListPasswordsJob *q)
{
    return new WindowsCredentialListPasswordsJobPrivate(service, q);
}

JobPrivate *JobPrivateFactory::createDeleteAllPasswordsJobPrivate(const QString &service,
                                                                  DeleteAllPasswordsJob *q)
{
    // No key reaches this job: AllEntries makes the service name its whole selection.
    return new WindowsCredentialDeletePasswordJobPrivate(
        service, q, WindowsCredentialDeletePasswordJobPrivate::Scope::AllEntries);
}

JobPrivate *JobPrivateFactory::createContainsPasswordJobPrivate(const QString &service,
                                                                ContainsPasswordJob *q)
{
    return new WindowsCredentialContainsPasswordJobPrivate(service, q);
}

} // namespace Credvault
