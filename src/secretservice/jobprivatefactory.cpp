// SPDX-License-Identifier: BSD-3-Clause
#include "jobprivatefactory.h"

#include "secretservicecontainspasswordjobprivate.h"
#include "secretservicedeletepasswordjobprivate.h"
#include "secretservicelistpasswordsjobprivate.h"
#include "secretservicereadpasswordjobprivate.h"
#include "secretservicewritepasswordjobprivate.h"

namespace Credvault {

// Ties the job factory to the Secret Service backend. isAvailable() passes on what
// SecretServiceJobPrivate::isReachable() answers, and the create methods allocate a job private
// for the given service name and public job. They return it as the JobPrivate base and keep no
// pointer to it, so its lifetime is up to the caller and the object itself.
bool isAvailable()
{
    return SecretServiceJobPrivate::isReachable();
}

JobPrivate *JobPrivateFactory::createReadPasswordJobPrivate(const QString &service, ReadPasswordJob *q)
{
    return new SecretServiceReadPasswordJobPrivate(service, q);
}

JobPrivate *JobPrivateFactory::createWritePasswordJobPrivate(const QString &service, WritePasswordJob *q)
{
    return new SecretServiceWritePasswordJobPrivate(service, q);
}

JobPrivate *JobPrivateFactory::createDeletePasswordJobPrivate(const QString &service, DeletePasswordJob *q)
{
    return new SecretServiceDeletePasswordJobPrivate(service, q);
}

JobPrivate *JobPrivateFactory::createListPasswordsJobPrivate(const QString &service, ListPasswordsJob *q)
{
    return new SecretServiceListPasswordsJobPrivate(service, q);
}

JobPrivate *JobPrivateFactory::createDeleteAllPasswordsJobPrivate(const QString &service,
                                                                  DeleteAllPasswordsJob *q)
{
    return new SecretServiceDeletePasswordJobPrivate(service, q);
}

JobPrivate *JobPrivateFactory::createContainsPasswordJobPrivate(const QString &service,
                                                                ContainsPasswordJob *q)
{
    // A separate class from the read job: it answers from the items found, so no secret has to be
    // fetched.
    return new SecretServiceContainsPasswordJobPrivate(service, q);
}

} // namespace Credvault
