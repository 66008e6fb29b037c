// SPDX-License-Identifier: BSD-3-Clause
#include "writepasswordjobprivate.h"

namespace Credvault {

WritePasswordJobPrivate::WritePasswordJobPrivate(const QString &service, WritePasswordJob *q)
    : JobPrivate(service, q)
{ }

void WritePasswordJobPrivate::scheduledStart()
{
    q->emitFinishedWithError(OtherError, tr("Not implemented"));
}

} // namespace Credvault
