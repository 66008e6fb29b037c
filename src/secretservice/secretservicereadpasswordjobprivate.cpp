// SPDX-License-Identifier: BSD-3-Clause
#include "secretservicereadpasswordjobprivate.h"

#include "entryschema.h"

namespace Credvault {

namespace {

// Text unless the item says otherwise: an item without a mode (stored by
// another program) is text when its content type says so, else bytes.
JobPrivate::Mode itemMode(SecretItem *item, SecretValue *value)
{
    GHashTable *attributes = secret_item_get_attributes(item);
    const auto *modeName = static_cast<const char *>(g_hash_table_lookup(attributes, "mode"));
    JobPrivate::Mode mode = JobPrivate::Text;
    if (modeName)
        mode = JobPrivate::stringToMode(QString::fromUtf8(modeName));
    else if (qstrcmp(secret_value_get_content_type(value), "text/plain") != 0)
        mode = JobPrivate::Binary;
    g_hash_table_unref(attributes);
    return mode;
}

} // namespace

SecretServiceReadPasswordJobPrivate::SecretServiceReadPasswordJobPrivate(const QString &service,
                                                                         ReadPasswordJob *q)
    : SecretServiceJobPrivate(service, q)
{ }

void SecretServiceReadPasswordJobPrivate::serviceReady()
{
    GHashTable *attributes = entryAttributes();
    const auto flags =
        SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS);
    search(attributes, flags, [this](GList *items) { onSearched(items); });
}

void SecretServiceReadPasswordJobPrivate::onSearched(GList *items)
{
    if (!items) {
        finishRun({EntryNotFound, tr("Entry not found")});
        return;
    }

    // Should more than one item match (another program stored one beside
    // ours), the one written last is the entry.
    SecretItem *newest = nullptr;
    for (GList *node = items; node; node = node->next) {
        auto *item = static_cast<SecretItem *>(node->data);
        if (!newest || isNewer(item, newest))
            newest = item;
    }

    Result outcome;
    SecretValue *value = secret_item_get_locked(newest) ? nullptr : secret_item_get_secret(newest);
    if (!value) {
        outcome = {AccessError, tr("The keyring is locked and could not be unlocked")};
    } else {
        gsize size = 0;
        const gchar *bytes = secret_value_get(value, &size);
        data = QByteArray(bytes, qsizetype(size));
        mode = itemMode(newest, value);
        secret_value_unref(value);
    }
    g_list_free_full(items, g_object_unref);
    finishRun(outcome);
}

} // namespace Credvault
