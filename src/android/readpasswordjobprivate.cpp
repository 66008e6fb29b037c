// SPDX-License-Identifier: BSD-3-Clause
#include "readpasswordjobprivate.h"

namespace Credvault {

ReadPasswordJobPrivate::ReadPasswordJobPrivate(const QString &service, ReadPasswordJob *q)
    : JobPrivate(service, q)
{ }

void ReadPasswordJobPrivate::scheduledStart()
{
    q->emitFinishedWithError(OtherError, tr("Not implemented"));
}

} // namespace Credvault
