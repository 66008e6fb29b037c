// SPDX-License-Identifier: BSD-3-Clause
#include "jobprivatefactory.h"

#include "deletepasswordjobprivate.h"
#include "readpasswordjobprivate.h"
#include "writepasswordjobprivate.h"

namespace Credvault {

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

} // namespace Credvault
