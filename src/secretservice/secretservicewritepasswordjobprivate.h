// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_SECRETSERVICEWRITEPASSWORDJOBPRIVATE_H
#define CREDVAULT_SECRETSERVICEWRITEPASSWORDJOBPRIVATE_H

#include "secretservicejobprivate.h"

typedef struct _GList GList;
typedef struct _SecretCollection SecretCollection;

namespace Credvault {

/**
 * Stores the job's data as a new item in the default collection, then removes
 * the entry's older items: the new item is in place before any old one goes,
 * so a failed write loses nothing.
 *
 * The older items are the entry's items written before the new one
 * (isNewer()) that are the library's own (exactly service, key and mode) or
 * secret-tool's (exactly service and key). An item with further attributes
 * belongs to another program and is left alone. Since an item is never
 * replaced in place, two writes of one entry at once agree on which of their
 * items is the newer, and only that one stays.
 */
class CREDVAULT_EXPORT SecretServiceWritePasswordJobPrivate : public SecretServiceJobPrivate
{
    Q_OBJECT

public:
    /// The largest secret that a write stores, in bytes: far below what the
    /// bus and the keyring daemon take in one message.
    static constexpr qsizetype maximumSecretSize = 16 * 1024 * 1024;

    SecretServiceWritePasswordJobPrivate(const QString &service, WritePasswordJob *q);
    ~SecretServiceWritePasswordJobPrivate() override;

private:
    Result refusal() const override;
    void serviceReady() override;
    void onCollectionFound(GAsyncResult *result);
    void onStored(GAsyncResult *result);
    void onSearched(GList *items);
    void deleteNextOlderItem();
    void onOlderItemDeleted(GObject *item, GAsyncResult *result);

    GHashTable *itemAttributes() const;
    /// Whether @p item holds this entry as this library or secret-tool stores it.
    bool isEntryItem(SecretItem *item) const;

    /// The item that the run stored.
    SecretItem *storedItem = nullptr;
    /// The entry's older items that the run still has to remove.
    GList *olderItems = nullptr;
};

} // namespace Credvault

#endif // CREDVAULT_SECRETSERVICEWRITEPASSWORDJOBPRIVATE_H
