// SPDX-License-Identifier: BSD-3-Clause
// For the secret's decoding from the session, which has been stable for years.
#define SECRET_API_SUBJECT_TO_CHANGE
#include "secretservicereadpasswordjobprivate.h"

#include "glibpointers.h"
#include "jobprivatefactory.h"
#include "secretserviceconnection.h"
#include "secretservicenames.h"
#include "secretserviceproperties.h"

#include <algorithm>

namespace Credvault {

SecretServiceReadPasswordJobPrivate::SecretServiceReadPasswordJobPrivate(const QString &service,
                                                                         ReadPasswordJob *q)
    : SecretServiceJobPrivate(service, q)
{ }

JobPrivate *JobPrivateFactory::create(const QString &service, ReadPasswordJob *q)
{
    return new SecretServiceReadPasswordJobPrivate(service, q);
}

void SecretServiceReadPasswordJobPrivate::serviceReady()
{
    gather(GatherScope::WithSecrets, [this](const Gathered &gathered) { onGathered(gathered); });
}

void SecretServiceReadPasswordJobPrivate::onGathered(const Gathered &gathered)
{
    QList<FoundItem> unlockedItems;
    for (const FoundItem &item : gathered.items) {
        if (!item.locked)
            unlockedItems.append(item);
    }
    if (unlockedItems.isEmpty()) {
        // None found, or all locked: a locked default collection may hide
        // the entry's items, so it is unlocked with them.
        lookAtDefaultCollection([this, gathered](const QByteArray &collection, bool locked) {
            Gathered withCollection = gathered;
            withCollection.defaultCollection = collection;
            withCollection.defaultCollectionLocked = locked;
            const QByteArrayList lockedObjects = SecretServiceJobPrivate::lockedObjects(withCollection);
            if (lockedObjects.isEmpty())
                finishRun({EntryNotFound, tr("Entry not found")});
            else
                unlockAndGatherAgain(lockedObjects);
        });
        return;
    }
    // Which of several items is the newest takes their modification times,
    // which the search did not ask for: two writes at once are rare.
    if (unlockedItems.size() > 1) {
        askModified(unlockedItems,
                    [this, gathered](const QList<FoundItem> &items) { readSecrets(gathered, items); });
        return;
    }
    readSecrets(gathered, unlockedItems);
}

void SecretServiceReadPasswordJobPrivate::readSecrets(const Gathered &gathered,
                                                      const QList<FoundItem> &unlockedItems)
{
    // Asked for with the search when the last run found the same items;
    // else now, for those that are the entry's.
    const auto asked = [&gathered](const FoundItem &item) {
        return VariantPointer(g_variant_lookup_value(gathered.secrets.get(), item.path.constData(),
                                                     G_VARIANT_TYPE("(oayays)")))
            != nullptr;
    };
    if (gathered.secrets && std::all_of(unlockedItems.cbegin(), unlockedItems.cend(), asked)) {
        onSecrets(unlockedItems, gathered.secrets.get());
        return;
    }
    call(SecretServiceNames::servicePath, SecretServiceNames::serviceInterface, "GetSecrets",
         g_variant_new("(@aoo)", SecretServiceProperties::objectPaths(itemPaths(unlockedItems)),
                       connection()->session()),
         "(a{o(oayays)})", [this, unlockedItems](GVariant *reply, const GError *error) {
             if (!reply) {
                 fail(error);
                 return;
             }
             const VariantPointer secrets(g_variant_get_child_value(reply, 0));
             onSecrets(unlockedItems, secrets.get());
         });
}

void SecretServiceReadPasswordJobPrivate::onSecrets(const QList<FoundItem> &items, GVariant *secrets)
{
    // Should the entry have more than one item, the one written last is the
    // entry, as far as the provider's modification times in seconds tell.
    const FoundItem *newest = nullptr;
    VariantPointer newestSecret;
    for (const FoundItem &item : items) {
        VariantPointer secret(
            g_variant_lookup_value(secrets, item.path.constData(), G_VARIANT_TYPE("(oayays)")));
        if (secret && (!newest || item.modified >= newest->modified)) {
            newest = &item;
            newestSecret = std::move(secret);
        }
    }
    // Locked or removed since the search.
    if (!newest) {
        const ErrorPointer gone(g_error_new(G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT,
                                            "No secret for the item %s",
                                            items.constFirst().path.constData()));
        confirmGone(items.constFirst().path, gone.get(), [this] {
            finishRun({EntryNotFound, tr("Entry not found")});
        });
        return;
    }
    decodeSecret(*newest, newestSecret.get());
}

void SecretServiceReadPasswordJobPrivate::decodeSecret(const FoundItem &item, GVariant *secret)
{
    const SecretValuePointer value(secret_service_decode_dbus_secret(connection()->service(), secret));
    if (!value) {
        // KWallet sends secrets that its own session cannot decode for about
        // one session in 150; a new session decodes them.
        if (reconnect())
            return;
        finishRun({OtherError, tr("The Secret Service sent a secret that cannot be decoded")});
        return;
    }
    gsize size = 0;
    const gchar *bytes = secret_value_get(value.get(), &size);
    data = QByteArray(bytes, qsizetype(size));
    // Text unless the item says otherwise: an item without a mode (stored by
    // another program) is text when its content type says so, else bytes.
    if (!item.mode.isNull())
        mode = stringToMode(QString::fromUtf8(item.mode));
    else
        mode = qstrcmp(secret_value_get_content_type(value.get()), "text/plain") == 0 ? Text : Binary;
    if (!data.isEmpty()) {
        finishRun({});
        return;
    }
    askWhetherKWallet([this, path = item.path](bool kWallet) {
        if (kWallet)
            failEmptyFromKWallet(path);
        else
            finishRun({});
    });
}

void SecretServiceReadPasswordJobPrivate::failEmptyFromKWallet(const QByteArray &item)
{
    data.clear();
    // Its wallet closed (by another client, say), KWallet gives an empty
    // secret too: its collection then says it is locked.
    const QByteArray collection = item.left(item.lastIndexOf('/'));
    call(collection.constData(), SecretServiceNames::propertiesInterface, "GetAll",
         g_variant_new("(s)", SecretServiceNames::collectionInterface), "(a{sv})",
         [this](GVariant *reply, const GError *) {
             gboolean locked = false;
             const char *wallet = nullptr;
             if (reply) {
                 const VariantPointer properties(g_variant_get_child_value(reply, 0));
                 g_variant_lookup(properties.get(), "Locked", "b", &locked);
                 g_variant_lookup(properties.get(), "Label", "&s", &wallet);
                 if (locked && wallet) {
                     finishRun({AccessError,
                                tr("KWallet's wallet \"%1\" is closed, and gives no secret until "
                                   "it is opened again")
                                    .arg(QString::fromUtf8(wallet))});
                     return;
                 }
             }
             finishRun({AccessError,
                        tr("KWallet gave an empty secret, as it does for one that it lost when it stopped "
                           "before saving it")});
         });
}

} // namespace Credvault
