// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_READPASSWORDJOBPRIVATE_H
#define CREDVAULT_READPASSWORDJOBPRIVATE_H

#include "jobprivate.h"

namespace Credvault {

class CREDVAULT_EXPORT ReadPasswordJobPrivate : public JobPrivate
{
    Q_OBJECT

public:
    ReadPasswordJobPrivate(const QString &service, ReadPasswordJob *q);

    void scheduledStart() override;

private:
    Result run();
};

} // namespace Credvault

#endif // CREDVAULT_READPASSWORDJOBPRIVATE_H
