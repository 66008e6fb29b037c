// SPDX-License-Identifier: BSD-3-Clause
#include "unsupportedjobprivate.h"

#include "jobprivatefactory.h"

namespace Credvault {

void UnsupportedJobPrivate::scheduledStart()
{
    finish({OtherError, tr("Not supported by this backend")});
}

// For the Secret Service backend, which has no presence check of its own yet.
JobPrivate *JobPrivateFactory::createContainsPasswordJobPrivate(const QString &service,
                                                                ContainsPasswordJob *q)
{
    return new UnsupportedJobPrivate(service, q);
}

} // namespace Credvault
