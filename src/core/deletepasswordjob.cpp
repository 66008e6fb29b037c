// SPDX-License-Identifier: BSD-3-Clause
#include "credvault.h"

#include "deletepasswordjobprivate.h"

namespace Credvault {

DeletePasswordJob::DeletePasswordJob(const QString &service, QObject *parent)
    : Job(new DeletePasswordJobPrivate(service, this), parent)
{ }

DeletePasswordJob::~DeletePasswordJob() = default;

} // namespace Credvault
