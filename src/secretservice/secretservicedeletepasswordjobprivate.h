// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_SECRETSERVICEDELETEPASSWORDJOBPRIVATE_H
#define CREDVAULT_SECRETSERVICEDELETEPASSWORDJOBPRIVATE_H

#include "secretservicejobprivate.h"

typedef struct _GList GList;

namespace Credvault {

/// Removes every item with the job's service and key, unlocking their
/// collection (with the keyring's prompt) when it is locked. Nothing to
/// remove is a success; an item that stays locked is an error, not skipped.
class CREDVAULT_EXPORT SecretServiceDeletePasswordJobPrivate : public SecretServiceJobPrivate
{
    Q_OBJECT

public:
    SecretServiceDeletePasswordJobPrivate(const QString &service, DeletePasswordJob *q);
    ~SecretServiceDeletePasswordJobPrivate() override;

private:
    void serviceReady() override;
    void onSearched(GAsyncResult *result);
    void deleteNextItem();
    void onItemDeleted(GObject *item, GAsyncResult *result);

    GList *remainingItems = nullptr;
};

} // namespace Credvault

#endif // CREDVAULT_SECRETSERVICEDELETEPASSWORDJOBPRIVATE_H
