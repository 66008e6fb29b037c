// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_SECRETSERVICELISTPASSWORDSJOBPRIVATE_H
#define CREDVAULT_SECRETSERVICELISTPASSWORDSJOBPRIVATE_H

#include "secretservicejobprivate.h"

namespace Credvault {

/// Lists the keys of the service's entries, each once, sorted. A locked
/// default collection, or a locked entry, is unlocked first (with the
/// keyring's prompt): a locked collection may hide its items, and a list that
/// could not see them all is an AccessError, never a shorter list.
class CREDVAULT_EXPORT SecretServiceListPasswordsJobPrivate : public SecretServiceJobPrivate
{
    Q_OBJECT

public:
    SecretServiceListPasswordsJobPrivate(const QString &service, ListPasswordsJob *q);

private:
    bool usesKey() const override { return false; }
    void serviceReady() override;
};

} // namespace Credvault

#endif // CREDVAULT_SECRETSERVICELISTPASSWORDSJOBPRIVATE_H
