// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_DELETEALLPASSWORDSJOBPRIVATE_H
#define CREDVAULT_DELETEALLPASSWORDSJOBPRIVATE_H

#include "jobprivate.h"

namespace Credvault {

class CREDVAULT_EXPORT DeleteAllPasswordsJobPrivate : public JobPrivate
{
    Q_OBJECT

public:
    DeleteAllPasswordsJobPrivate(const QString &service, DeleteAllPasswordsJob *q);

    void scheduledStart() override;
};

} // namespace Credvault

#endif // CREDVAULT_DELETEALLPASSWORDSJOBPRIVATE_H
