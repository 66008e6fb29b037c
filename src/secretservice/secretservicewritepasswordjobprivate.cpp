// SPDX-License-Identifier: BSD-3-Clause
#include "secretservicewritepasswordjobprivate.h"

#include "entryschema.h"

#include <utility>

namespace Credvault {

namespace {

// Whether the service replaces @p item when an item with @p attributes and the
// schema's name is stored: it does so for exactly the same attributes.
bool isReplacedBy(SecretItem *item, GHashTable *attributes)
{
    GHashTable *existing = secret_item_get_attributes(item);
    const char *schemaName = static_cast<const char *>(g_hash_table_lookup(existing, "xdg:schema"));
    bool same = schemaName && qstrcmp(schemaName, entrySchema()->name) == 0
        && g_hash_table_size(existing) == g_hash_table_size(attributes) + 1;
    GHashTableIter iterator;
    gpointer name = nullptr;
    gpointer value = nullptr;
    g_hash_table_iter_init(&iterator, attributes);
    while (same && g_hash_table_iter_next(&iterator, &name, &value))
        same = qstrcmp(static_cast<const char *>(g_hash_table_lookup(existing, name)),
                       static_cast<const char *>(value))
            == 0;
    g_hash_table_unref(existing);
    return same;
}

} // namespace

SecretServiceWritePasswordJobPrivate::SecretServiceWritePasswordJobPrivate(const QString &service,
                                                                           WritePasswordJob *q)
    : SecretServiceJobPrivate(service, q)
{ }

SecretServiceWritePasswordJobPrivate::~SecretServiceWritePasswordJobPrivate()
{
    g_list_free_full(staleItems, g_object_unref);
}

GHashTable *SecretServiceWritePasswordJobPrivate::itemAttributes() const
{
    GHashTable *attributes = entryAttributes();
    g_hash_table_insert(attributes, g_strdup("mode"), g_strdup(modeToString(mode).toUtf8().constData()));
    return attributes;
}

void SecretServiceWritePasswordJobPrivate::serviceReady()
{
    g_list_free_full(std::exchange(staleItems, nullptr), g_object_unref);
    GHashTable *attributes = entryAttributes();
    search(attributes, SECRET_SEARCH_ALL, [this](GList *items) { onSearched(items); });
}

void SecretServiceWritePasswordJobPrivate::onSearched(GList *items)
{
    GHashTable *attributes = itemAttributes();
    for (GList *node = items; node; node = node->next) {
        auto *item = static_cast<SecretItem *>(node->data);
        if (isReplacedBy(item, attributes))
            g_object_unref(item);
        else
            staleItems = g_list_prepend(staleItems, item);
    }
    g_list_free(items);

    const bool text = mode == Text;
    SecretValue *value =
        secret_value_new(data.constData(), data.size(), text ? "text/plain" : "application/octet-stream");
    const QByteArray label = (service + QLatin1Char('/') + key).toUtf8();
    secret_service_store(secretService, entrySchema(), attributes, SECRET_COLLECTION_DEFAULT,
                         label.constData(), value, cancellable, &SecretServiceJobPrivate::dispatch,
                         pending([this](GObject *, GAsyncResult *result) { onStored(result); }));
    secret_value_unref(value);
    g_hash_table_unref(attributes);
}

void SecretServiceWritePasswordJobPrivate::onStored(GAsyncResult *result)
{
    GError *error = nullptr;
    if (!secret_service_store_finish(secretService, result, &error)) {
        fail(error);
        return;
    }
    deleteNextStaleItem();
}

void SecretServiceWritePasswordJobPrivate::deleteNextStaleItem()
{
    if (!staleItems) {
        finish({});
        return;
    }
    auto *item = static_cast<SecretItem *>(staleItems->data);
    staleItems = g_list_delete_link(staleItems, staleItems);
    // The callback's source object holds the item until the call is done.
    secret_item_delete(
        item, cancellable, &SecretServiceJobPrivate::dispatch,
        pending([this](GObject *source, GAsyncResult *result) { onStaleItemDeleted(source, result); }));
    g_object_unref(item);
}

void SecretServiceWritePasswordJobPrivate::onStaleItemDeleted(GObject *item, GAsyncResult *result)
{
    GError *error = nullptr;
    if (!secret_item_delete_finish(SECRET_ITEM(item), result, &error)) {
        const Result failed = failure(error);
        g_error_free(error);
        // The new data is stored, but an older item with the same service
        // and key is still there.
        finish({failed.error, tr("Stored, but could not remove an older item: %1").arg(failed.message)});
        return;
    }
    deleteNextStaleItem();
}

} // namespace Credvault
