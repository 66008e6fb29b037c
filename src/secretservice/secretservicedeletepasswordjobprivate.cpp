// SPDX-License-Identifier: BSD-3-Clause
#include "secretservicedeletepasswordjobprivate.h"

#include "entryschema.h"

#include <utility>

namespace Credvault {

SecretServiceDeletePasswordJobPrivate::SecretServiceDeletePasswordJobPrivate(const QString &service,
                                                                             DeletePasswordJob *q)
    : SecretServiceDeletePasswordJobPrivate(service, q, Scope::OneEntry)
{ }

SecretServiceDeletePasswordJobPrivate::SecretServiceDeletePasswordJobPrivate(const QString &service,
                                                                             DeleteAllPasswordsJob *q)
    : SecretServiceDeletePasswordJobPrivate(service, q, Scope::AllEntries)
{ }

SecretServiceDeletePasswordJobPrivate::SecretServiceDeletePasswordJobPrivate(const QString &service, Job *q,
                                                                             Scope scope)
    : SecretServiceJobPrivate(service, q)
    , scope(scope)
{ }

SecretServiceDeletePasswordJobPrivate::~SecretServiceDeletePasswordJobPrivate()
{
    g_list_free_full(remainingItems, g_object_unref);
}

bool SecretServiceDeletePasswordJobPrivate::usesKey() const
{
    return scope == Scope::OneEntry;
}

void SecretServiceDeletePasswordJobPrivate::serviceReady()
{
    g_list_free_full(std::exchange(remainingItems, nullptr), g_object_unref);
    keys.clear();
    GHashTable *attributes = scope == Scope::OneEntry ? entryAttributes() : serviceAttributes();
    const auto flags = SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK);
    search(attributes, flags, [this](GList *items) { onSearched(items); });
}

void SecretServiceDeletePasswordJobPrivate::onSearched(GList *items)
{
    remainingItems = items;
    if (scope == Scope::AllEntries)
        remainingItems = itemsByKey(remainingItems);
    for (GList *node = remainingItems; node; node = node->next) {
        if (secret_item_get_locked(static_cast<SecretItem *>(node->data))) {
            finishRun({AccessError, tr("The keyring is locked and could not be unlocked")});
            return;
        }
    }
    deleteNextItem();
}

void SecretServiceDeletePasswordJobPrivate::deleteNextItem()
{
    if (!remainingItems) {
        finishRun({});
        return;
    }
    auto *item = static_cast<SecretItem *>(remainingItems->data);
    remainingItems = g_list_delete_link(remainingItems, remainingItems);
    deletingKey = itemKey(item);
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
        if (!isGone(error)) {
            fail(error);
            return;
        }
        // Another program removed it meanwhile.
        g_error_free(error);
    }
    // An entry is gone once the last of its items is.
    if (scope == Scope::AllEntries
        && (!remainingItems || itemKey(static_cast<SecretItem *>(remainingItems->data)) != deletingKey)) {
        keys.append(deletingKey);
    }
    deleteNextItem();
}

} // namespace Credvault
