// SPDX-License-Identifier: BSD-3-Clause
#include "secretservicewritepasswordjobprivate.h"

#include "entryschema.h"

#include <memory>
#include <utility>

namespace Credvault {

SecretServiceWritePasswordJobPrivate::SecretServiceWritePasswordJobPrivate(const QString &service,
                                                                           WritePasswordJob *q)
    : SecretServiceJobPrivate(service, q)
{ }

SecretServiceWritePasswordJobPrivate::~SecretServiceWritePasswordJobPrivate()
{
    g_clear_object(&storedItem);
    g_list_free_full(olderItems, g_object_unref);
}

JobPrivate::Result SecretServiceWritePasswordJobPrivate::refusal() const
{
    const Result refused = SecretServiceJobPrivate::refusal();
    if (refused.error != NoError)
        return refused;
    // Too large a message makes the bus drop the connection, and the
    // keyring rewrites its whole file on every change.
    if (data.size() > maximumSecretSize)
        return {OtherError,
                tr("The secret is too large for the Secret Service: %1 bytes, at most %2 bytes")
                    .arg(data.size())
                    .arg(maximumSecretSize)};
    return {};
}

GHashTable *SecretServiceWritePasswordJobPrivate::itemAttributes() const
{
    GHashTable *attributes = entryAttributes();
    g_hash_table_insert(attributes, g_strdup("mode"), g_strdup(modeToString(mode).toUtf8().constData()));
    return attributes;
}

bool SecretServiceWritePasswordJobPrivate::isEntryItem(SecretItem *item) const
{
    GHashTable *attributes = secret_item_get_attributes(item);
    const QByteArray serviceUtf8 = service.toUtf8();
    const QByteArray keyUtf8 = key.toUtf8();
    bool entryItem = true;
    GHashTableIter iterator;
    gpointer name = nullptr;
    gpointer value = nullptr;
    g_hash_table_iter_init(&iterator, attributes);
    while (entryItem && g_hash_table_iter_next(&iterator, &name, &value)) {
        const QByteArrayView attribute(static_cast<const char *>(name));
        const QByteArrayView text(static_cast<const char *>(value));
        if (attribute == "service")
            entryItem = text == serviceUtf8;
        else if (attribute == "key")
            entryItem = text == keyUtf8;
        else if (attribute == "xdg:schema")
            entryItem = text == QByteArrayView(entrySchema()->name);
        else
            entryItem = attribute == "mode";
    }
    g_hash_table_unref(attributes);
    return entryItem;
}

void SecretServiceWritePasswordJobPrivate::serviceReady()
{
    g_clear_object(&storedItem);
    g_list_free_full(std::exchange(olderItems, nullptr), g_object_unref);
    secret_collection_for_alias(
        secretService, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, cancellable,
        &SecretServiceJobPrivate::dispatch,
        pending([this](GObject *, GAsyncResult *result) { onCollectionFound(result); }));
}

void SecretServiceWritePasswordJobPrivate::onCollectionFound(GAsyncResult *result)
{
    GError *error = nullptr;
    SecretCollection *collection = secret_collection_for_alias_finish(result, &error);
    if (error) {
        fail(error);
        return;
    }
    if (!collection) {
        finishRun({AccessError, tr("The keyring has no default collection to store the entry in")});
        return;
    }
    const std::shared_ptr<SecretCollection> heldCollection(collection, g_object_unref);

    GHashTable *attributes = itemAttributes();
    const bool text = mode == Text;
    SecretValue *value =
        secret_value_new(data.constData(), data.size(), text ? "text/plain" : "application/octet-stream");
    const QByteArray label = (service + QLatin1Char('/') + key).toUtf8();
    // Always a new item: the keyring would replace an item with these
    // attributes and any further ones in place, another program's too, and an
    // item whose content never changes is one that a concurrent write can
    // judge older or newer once and for all.
    secret_item_create(
        collection, entrySchema(), attributes, label.constData(), value, SECRET_ITEM_CREATE_NONE, cancellable,
        &SecretServiceJobPrivate::dispatch,
        pending([this, heldCollection](GObject *, GAsyncResult *result) { onStored(result); }));
    secret_value_unref(value);
    g_hash_table_unref(attributes);
}

void SecretServiceWritePasswordJobPrivate::onStored(GAsyncResult *result)
{
    GError *error = nullptr;
    storedItem = secret_item_create_finish(result, &error);
    if (!storedItem) {
        fail(error);
        return;
    }
    search(entryAttributes(), SECRET_SEARCH_ALL, [this](GList *items) { onSearched(items); });
}

void SecretServiceWritePasswordJobPrivate::onSearched(GList *items)
{
    for (GList *node = items; node; node = node->next) {
        auto *item = static_cast<SecretItem *>(node->data);
        if (isNewer(storedItem, item) && isEntryItem(item))
            olderItems = g_list_prepend(olderItems, item);
        else
            g_object_unref(item);
    }
    g_list_free(items);
    deleteNextOlderItem();
}

void SecretServiceWritePasswordJobPrivate::deleteNextOlderItem()
{
    if (!olderItems) {
        finishRun({});
        return;
    }
    auto *item = static_cast<SecretItem *>(olderItems->data);
    olderItems = g_list_delete_link(olderItems, olderItems);
    // The callback's source object holds the item until the call is done.
    secret_item_delete(
        item, cancellable, &SecretServiceJobPrivate::dispatch,
        pending([this](GObject *source, GAsyncResult *result) { onOlderItemDeleted(source, result); }));
    g_object_unref(item);
}

void SecretServiceWritePasswordJobPrivate::onOlderItemDeleted(GObject *item, GAsyncResult *result)
{
    GError *error = nullptr;
    if (!secret_item_delete_finish(SECRET_ITEM(item), result, &error)) {
        if (!isGone(error)) {
            const Result failed = failure(error);
            g_error_free(error);
            // The new data is stored, but an older item with the same service
            // and key is still there.
            finishRun(
                {failed.error, tr("Stored, but could not remove an older item: %1").arg(failed.message)});
            return;
        }
        // Another write or delete removed it meanwhile.
        g_error_free(error);
    }
    deleteNextOlderItem();
}

} // namespace Credvault
