// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_WRITEPASSWORDJOBPRIVATE_H
#define CREDVAULT_WRITEPASSWORDJOBPRIVATE_H

#include "jobprivate.h"

namespace Credvault {

class CREDVAULT_EXPORT WritePasswordJobPrivate : public JobPrivate
{
    Q_OBJECT

public:
    WritePasswordJobPrivate(const QString &service, WritePasswordJob *q);

    void scheduledStart() override;

private:
    Result run();
};

} // namespace Credvault

#endif // CREDVAULT_WRITEPASSWORDJOBPRIVATE_H
