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
    search(attributes, SECRET_SEARCH_ALL, [this](GList *items) { onSearched(items); });
}

void SecretServiceListPasswordsJobPrivate::onSearched(GList *items)
{
    items = itemsByKey(items);
    QStringList found;
    for (GList *node = items; node; node = node->next) {
        const QString key = itemKey(static_cast<SecretItem *>(node->data));
        if (found.isEmpty() || found.constLast() != key)
            found.append(key);
    }
    g_list_free_full(items, g_object_unref);
    keys = found;
    finishRun({});
}

} // namespace Credvault
