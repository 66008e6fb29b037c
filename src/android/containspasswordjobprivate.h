// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_CONTAINSPASSWORDJOBPRIVATE_H
#define CREDVAULT_CONTAINSPASSWORDJOBPRIVATE_H

#include "entryjobprivate.h"

namespace Credvault {

class CREDVAULT_EXPORT ContainsPasswordJobPrivate : public EntryJobPrivate
{
    Q_OBJECT

public:
    ContainsPasswordJobPrivate(const QString &service, ContainsPasswordJob *q);

    void scheduledStart() override;

    /// Whether the key pair of @p alias is there, as a read needs it; the
    /// error a read would give when it is not.
    static Result checkKeyPair(const QString &alias);
};

} // namespace Credvault

#endif // CREDVAULT_CONTAINSPASSWORDJOBPRIVATE_H
