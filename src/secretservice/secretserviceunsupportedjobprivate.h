// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_SECRETSERVICEUNSUPPORTEDJOBPRIVATE_H
#define CREDVAULT_SECRETSERVICEUNSUPPORTEDJOBPRIVATE_H

#include "jobprivate.h"

namespace Credvault {

/// The jobs that this backend does not offer yet (listing and removing all of
/// a service's entries): they finish with OtherError and say so.
class CREDVAULT_EXPORT SecretServiceUnsupportedJobPrivate : public JobPrivate
{
    Q_OBJECT

public:
    using JobPrivate::JobPrivate;

    void scheduledStart() override;
};

} // namespace Credvault

#endif // CREDVAULT_SECRETSERVICEUNSUPPORTEDJOBPRIVATE_H
