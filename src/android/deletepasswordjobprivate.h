// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_DELETEPASSWORDJOBPRIVATE_H
#define CREDVAULT_DELETEPASSWORDJOBPRIVATE_H

#include "entryjobprivate.h"

namespace Credvault {

class CREDVAULT_EXPORT DeletePasswordJobPrivate : public EntryJobPrivate
{
    Q_OBJECT

public:
    DeletePasswordJobPrivate(const QString &service, DeletePasswordJob *q);

    void scheduledStart() override;

    /// Removes the entry's key pair.
    static Result removeKeyPair(const QString &alias);
};

} // namespace Credvault

#endif // CREDVAULT_DELETEPASSWORDJOBPRIVATE_H
