// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_DELETEPASSWORDJOBPRIVATE_H
#define CREDVAULT_DELETEPASSWORDJOBPRIVATE_H

#include "jobprivate.h"

namespace Credvault {

class CREDVAULT_EXPORT DeletePasswordJobPrivate : public JobPrivate
{
    Q_OBJECT

public:
    DeletePasswordJobPrivate(const QString &service, DeletePasswordJob *q);

    void scheduledStart() override;

    /// The keystore step: removes the entry's key pair.
    static Result removeKeyPair(const QString &alias);
};

} // namespace Credvault

#endif // CREDVAULT_DELETEPASSWORDJOBPRIVATE_H
