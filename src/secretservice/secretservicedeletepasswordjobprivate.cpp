// SPDX-License-Identifier: BSD-3-Clause
#include "secretservicedeletepasswordjobprivate.h"

#include "entryschema.h"

#include <utility>

namespace Credvault {

SecretServiceDeletePasswordJobPrivate::SecretServiceDeletePasswordJobPrivate(const QString &service,
                                                                             DeletePasswordJob *q)
    : SecretServiceJobPrivate(service, q)
{ }

SecretServiceDeletePasswordJobPrivate::~SecretServiceDeletePasswordJobPrivate()
{
    g_list_free_full(remainingItems, g_object_unref);
}

void SecretServiceDeletePasswordJobPrivate::serviceReady()
{
    g_list_free_full(std::exchange(remainingItems, nullptr), g_object_unref);
    GHashTable *attributes = entryAttributes();
    const auto flags = SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK);
    secret_service_search(secretService, entrySchema(), attributes, flags, cancellable,
                          &SecretServiceJobPrivate::dispatch,
                          pending([this](GObject *, GAsyncResult *result) { onSearched(result); }));
    g_hash_table_unref(attributes);
}

void SecretServiceDeletePasswordJobPrivate::onSearched(GAsyncResult *result)
{
    GError *error = nullptr;
    remainingItems = secret_service_search_finish(secretService, result, &error);
    if (error) {
        const Result failed = failure(error);
        g_error_free(error);
        finish(failed);
        return;
    }
    for (GList *node = remainingItems; node; node = node->next) {
        if (secret_item_get_locked(static_cast<SecretItem *>(node->data))) {
            finish({AccessError, tr("The keyring is locked and could not be unlocked")});
            return;
        }
    }
    deleteNextItem();
}

void SecretServiceDeletePasswordJobPrivate::deleteNextItem()
{
    if (!remainingItems) {
        finish({});
        return;
    }
    auto *item = static_cast<SecretItem *>(remainingItems->data);
    remainingItems = g_list_delete_link(remainingItems, remainingItems);
    // The call holds the item until it is done.
    secret_item_delete(
        item, cancellable, &SecretServiceJobPrivate::dispatch,
        pending([this](GObject *source, GAsyncResult *result) { onItemDeleted(source, result); }));
    g_object_unref(item);
}

void SecretServiceDeletePasswordJobPrivate::onItemDeleted(GObject *item, GAsyncResult *result)
{
    GError *error = nullptr;
    if (!secret_item_delete_finish(SECRET_ITEM(item), result, &error)) {
        const Result failed = failure(error);
        g_error_free(error);
        finish(failed);
        return;
    }
    deleteNextItem();
}

} // namespace Credvault
