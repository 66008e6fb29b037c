// SPDX-License-Identifier: BSD-3-Clause
#include "deletepasswordjobprivate.h"

namespace Credvault {

DeletePasswordJobPrivate::DeletePasswordJobPrivate(const QString &service, DeletePasswordJob *q)
    : JobPrivate(service, q)
{ }

void DeletePasswordJobPrivate::scheduledStart()
{
    q->emitFinishedWithError(OtherError, tr("Not implemented"));
}

} // namespace Credvault
