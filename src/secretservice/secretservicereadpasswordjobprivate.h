// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_SECRETSERVICEREADPASSWORDJOBPRIVATE_H
#define CREDVAULT_SECRETSERVICEREADPASSWORDJOBPRIVATE_H

#include "secretservicejobprivate.h"

namespace Credvault {

/// Reads the item with the job's service and key, unlocking its collection
/// (with the keyring's prompt) when it is locked.
class CREDVAULT_EXPORT SecretServiceReadPasswordJobPrivate : public SecretServiceJobPrivate
{
    Q_OBJECT

public:
    SecretServiceReadPasswordJobPrivate(const QString &service, ReadPasswordJob *q);

private:
    void serviceReady() override;
    void onSearched(GList *items);
};

} // namespace Credvault

#endif // CREDVAULT_SECRETSERVICEREADPASSWORDJOBPRIVATE_H
