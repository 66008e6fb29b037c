// SPDX-License-Identifier: BSD-3-Clause
#include "secretservicelistpasswordsjobprivate.h"

#include "entryschema.h"

namespace Credvault {

SecretServiceListPasswordsJobPrivate::SecretServiceListPasswordsJobPrivate(const QString &service,
                                                                           ListPasswordsJob *q)
    : SecretServiceJobPrivate(service, q)
{ }

void SecretServiceListPasswordsJobPrivate::serviceReady()
{
    keys.clear();
    GHashTable *attributes = serviceAttributes();
    secret_service_search(secretService, entrySchema(), attributes, SECRET_SEARCH_ALL, cancellable,
                          &SecretServiceJobPrivate::dispatch,
                          pending([this](GObject *, GAsyncResult *result) { onSearched(result); }));
    g_hash_table_unref(attributes);
}

void SecretServiceListPasswordsJobPrivate::onSearched(GAsyncResult *result)
{
    GError *error = nullptr;
    GList *items = secret_service_search_finish(secretService, result, &error);
    if (error) {
        const Result failed = failure(error);
        g_error_free(error);
        finish(failed);
        return;
    }
    items = itemsByKey(items);
    QStringList found;
    for (GList *node = items; node; node = node->next) {
        const QString key = itemKey(static_cast<SecretItem *>(node->data));
        if (found.isEmpty() || found.constLast() != key)
            found.append(key);
    }
    g_list_free_full(items, g_object_unref);
    keys = found;
    finish({});
}

} // namespace Credvault
