// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_UNSUPPORTEDJOBPRIVATE_H
#define CREDVAULT_UNSUPPORTEDJOBPRIVATE_H

#include "jobprivate.h"

namespace Credvault {

/// The private of a job kind that a backend does not offer yet: each run
/// finishes with OtherError.
class CREDVAULT_EXPORT UnsupportedJobPrivate : public JobPrivate
{
    Q_OBJECT

public:
    using JobPrivate::JobPrivate;

    void scheduledStart() override;
};

} // namespace Credvault

#endif // CREDVAULT_UNSUPPORTEDJOBPRIVATE_H
