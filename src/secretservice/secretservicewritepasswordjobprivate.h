// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_SECRETSERVICEWRITEPASSWORDJOBPRIVATE_H
#define CREDVAULT_SECRETSERVICEWRITEPASSWORDJOBPRIVATE_H

#include "secretservicejobprivate.h"

typedef struct _GList GList;

namespace Credvault {

/// Stores the job's data as an item in the default collection, then removes
/// the other items that had the same service and key (one of another mode,
/// or stored by another program): the new item is in place before any old
/// one goes, so a failed write loses nothing.
class CREDVAULT_EXPORT SecretServiceWritePasswordJobPrivate : public SecretServiceJobPrivate
{
    Q_OBJECT

public:
    SecretServiceWritePasswordJobPrivate(const QString &service, WritePasswordJob *q);
    ~SecretServiceWritePasswordJobPrivate() override;

private:
    void serviceReady() override;
    void onSearched(GList *items);
    void onStored(GAsyncResult *result);
    void deleteNextStaleItem();
    void onStaleItemDeleted(GObject *item, GAsyncResult *result);

    GHashTable *itemAttributes() const;

    /// The items found before storing that the store did not replace.
    GList *staleItems = nullptr;
};

} // namespace Credvault

#endif // CREDVAULT_SECRETSERVICEWRITEPASSWORDJOBPRIVATE_H
