// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_SECRETSERVICECONTAINSPASSWORDJOBPRIVATE_H
#define CREDVAULT_SECRETSERVICECONTAINSPASSWORDJOBPRIVATE_H

#include "secretservicejobprivate.h"

namespace Credvault {

/// Whether the entry has an item, found as a read finds it (the same search
/// and ownership rule), without asking for a secret and without a prompt:
/// where a locked default collection may hide the entry's items, the answer
/// is an AccessError rather than a "no".
class CREDVAULT_EXPORT SecretServiceContainsPasswordJobPrivate : public SecretServiceJobPrivate
{
    Q_OBJECT

public:
    SecretServiceContainsPasswordJobPrivate(const QString &service, ContainsPasswordJob *q);

private:
    void serviceReady() override;
};

} // namespace Credvault

#endif // CREDVAULT_SECRETSERVICECONTAINSPASSWORDJOBPRIVATE_H
