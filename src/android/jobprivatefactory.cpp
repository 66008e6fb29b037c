// SPDX-License-Identifier: BSD-3-Clause
#include "jobprivatefactory.h"

#include "containspasswordjobprivate.h"
#include "deleteallpasswordsjobprivate.h"
#include "deletepasswordjobprivate.h"
#include "listpasswordsjobprivate.h"
#include "readpasswordjobprivate.h"
#include "writepasswordjobprivate.h"

namespace Credvault {

// Makes the Android private part of a job for six kinds of job: the public job q and its service
// go in, and a new object bound to both comes out. Nothing keeps the raw pointer here, so whoever
// receives it has to take care of it. Availability is answered with a plain true and no keystore
// is asked, so one that cannot be opened shows up later, for example as the AccessError of a read.
bool isAvailable()
{
    return true;
}

JobPrivate *JobPrivateFactory::createReadPasswordJobPrivate(const QString &service, ReadPasswordJob *q)
{
    return new ReadPasswordJobPrivate(service, q);
}

JobPrivate *JobPrivateFactory::createWritePasswordJobPrivate(const QString &service, WritePasswordJob *q)
{
    return new WritePasswordJobPrivate(service, q);
}

JobPrivate *JobPrivateFactory::createDeletePasswordJobPrivate(const QString &service, DeletePasswordJob *q)
{
    return new DeletePasswordJobPrivate(service, q);
}

JobPrivate *JobPrivateFactory::createListPasswordsJobPrivate(const QString &service, ListPasswordsJob *q)
{
    return new ListPasswordsJobPrivate(service, q);
}

JobPrivate *JobPrivateFactory::createDeleteAllPasswordsJobPrivate(const QString &service,
                                                                  DeleteAllPasswordsJob *q)
{
    return new DeleteAllPasswordsJobPrivate(service, q);
}

JobPrivate *JobPrivateFactory::createContainsPasswordJobPrivate(const QString &service,
                                                                ContainsPasswordJob *q)
{
    return new ContainsPasswordJobPrivate(service, q);
}

} // namespace Credvault
