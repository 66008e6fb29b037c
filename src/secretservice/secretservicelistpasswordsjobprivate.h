// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_SECRETSERVICELISTPASSWORDSJOBPRIVATE_H
#define CREDVAULT_SECRETSERVICELISTPASSWORDSJOBPRIVATE_H

#include "secretservicejobprivate.h"

namespace Credvault {

/// Lists the keys of the service's items, each once, sorted. Items of the
/// service without a key are no entries. Attributes are readable while the
/// collection is locked, so listing never prompts.
class CREDVAULT_EXPORT SecretServiceListPasswordsJobPrivate : public SecretServiceJobPrivate
{
    Q_OBJECT

public:
    SecretServiceListPasswordsJobPrivate(const QString &service, ListPasswordsJob *q);

private:
    bool usesKey() const override { return false; }
    void serviceReady() override;
    void onSearched(GList *items);
};

} // namespace Credvault

#endif // CREDVAULT_SECRETSERVICELISTPASSWORDSJOBPRIVATE_H
