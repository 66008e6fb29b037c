// SPDX-License-Identifier: BSD-3-Clause
#include "secretservicedeletepasswordjobprivate.h"

#include "jobprivatefactory.h"
#include "secretserviceconnection.h"

#include <algorithm>
#include <memory>

namespace Credvault {

// Deletes the items of one entry or, by the scope fixed at construction, of all the service's
// entries. serviceReady() gathers the items, and onGathered() either unlocks and gathers again or
// sorts them by key and deletes them. Once all are gone, the connection's item hints are dropped
// and the run finishes.
SecretServiceDeletePasswordJobPrivate::SecretServiceDeletePasswordJobPrivate(const QString &service,
                                                                             DeletePasswordJob *q)
    : SecretServiceDeletePasswordJobPrivate(service, q, Scope::OneEntry)
{ }

SecretServiceDeletePasswordJobPrivate::SecretServiceDeletePasswordJobPrivate(const QString &service, Job *q,
                                                                             Scope scope)
    : SecretServiceJobPrivate(service, q)
    , scope(scope)
{ }

JobPrivate *JobPrivateFactory::create(const QString &service, DeletePasswordJob *q)
{
    return new SecretServiceDeletePasswordJobPrivate(service, q);
}

bool SecretServiceDeletePasswordJobPrivate::usesKey() const
{
    return scope == Scope::OneEntry;
}

void SecretServiceDeletePasswordJobPrivate::serviceReady()
{
    // onGathered() only appends to the keys, so what an earlier pass left must go first.
    keys.clear();
    gather(GatherScope::WithCollection, [this](Gathered gathered) { onGathered(std::move(gathered)); });
}

void SecretServiceDeletePasswordJobPrivate::onGathered(Gathered gathered)
{
    const QByteArrayList locked = lockedObjects(gathered);
    if (!locked.isEmpty()) {
        // Deletes nothing from this gather: unlocking may bring up items that it could not show.
        unlockAndGatherAgain(locked);
        return;
    }
    QList<FoundItem> &items = gathered.items;
    // Puts the items of an entry side by side, which the look at the next key below relies on.
    std::stable_sort(items.begin(), items.end(),
                     [](const FoundItem &left, const FoundItem &right) { return left.key < right.key; });
    // An entry is gone once the last of its items is.
    auto removed = std::make_shared<qsizetype>(0);
    deleteItems(
        itemPaths(items),
        [this, items, removed](const QByteArray &) {
            // With the keys a, a, b, the first deletion notes nothing, the second notes a because
            // b follows, and the third notes b as the last item.
            const qsizetype index = (*removed)++;
            if (scope == Scope::AllEntries
                && (index + 1 == items.size() || items.at(index + 1).key != items.at(index).key))
                keys.append(items.at(index).key);
        },
        [this] {
            // The items are gone: the next run on the entry need not ask for them.
            const QByteArray serviceUtf8 = service.toUtf8();
            // An empty list removes the hint.
            if (scope == Scope::OneEntry) {
                connection()->noteEntryItems(serviceUtf8, key.toUtf8(), {});
            } else {
                for (const QString &removedKey : std::as_const(keys))
                    connection()->noteEntryItems(serviceUtf8, removedKey.toUtf8(), {});
            }
            finishRun({});
        },
        [this](const GError *error) { fail(error); });
}

} // namespace Credvault
