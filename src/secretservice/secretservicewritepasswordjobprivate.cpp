// SPDX-License-Identifier: BSD-3-Clause
#include "secretservicewritepasswordjobprivate.h"

#include "entryschema.h"
#include "glibpointers.h"
#include "jobprivatefactory.h"
#include "secretserviceconnection.h"
#include "secretserviceerrors.h"
#include "secretservicenames.h"

#include <algorithm>

namespace Credvault {

using namespace SecretServiceNames;

SecretServiceWritePasswordJobPrivate::SecretServiceWritePasswordJobPrivate(const QString &service,
                                                                           WritePasswordJob *q)
    : SecretServiceJobPrivate(service, q)
{ }

JobPrivate *JobPrivateFactory::create(const QString &service, WritePasswordJob *q)
{
    return new SecretServiceWritePasswordJobPrivate(service, q);
}

// A refusal by the base class comes first and is returned unchanged. The limit itself is accepted:
// 16777216 bytes pass, 16777217 are refused.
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

// Also the restart point for gatherAfterMiss, so an empty secret is checked against KWallet again
// on such a run, while other data goes straight to the gathering.
void SecretServiceWritePasswordJobPrivate::serviceReady()
{
    if (!data.isEmpty()) {
        gather(GatherScope::WithCollection, [this](const Gathered &gathered) { onGathered(gathered); });
        return;
    }
    askWhetherKWallet([this](bool kWallet) {
        // KWallet keeps a secret on disk some seconds after it took it, and
        // one it loses meanwhile reads back empty.
        if (kWallet) {
            finishRun({OtherError, tr("KWallet cannot keep an empty secret apart from one that it lost")});
            return;
        }
        gather(GatherScope::WithCollection, [this](const Gathered &gathered) { onGathered(gathered); });
    });
}

void SecretServiceWritePasswordJobPrivate::onGathered(const Gathered &gathered)
{
    const QByteArrayList locked = lockedObjects(gathered);
    if (!locked.isEmpty()) {
        unlockAndGatherAgain(locked);
        return;
    }
    if (gathered.items.isEmpty())
        storeNew(gathered);
    else if (std::all_of(gathered.items.cbegin(), gathered.items.cend(),
                         [this](const FoundItem &item) { return item.mode == modeName(); }))
        storeInPlace(gathered);
    else
        replaceItem(gathered);
}

GVariant *SecretServiceWritePasswordJobPrivate::secret() const
{
    // KWallet keeps a "text/plain" secret as a string, cut at its first NUL,
    // and says the write succeeded. Such text goes as bytes; the item's mode
    // attribute still makes it text for reads.
    const bool plainText = mode == Text && !data.contains('\0');
    // The size is passed along, so a NUL does not end the data: the text a, NUL, b goes as three
    // bytes of application/octet-stream.
    const SecretValuePointer value(secret_value_new(data.constData(), data.size(),
                                                    plainText ? "text/plain" : "application/octet-stream"));
    return encodeSecret(value.get());
}

void SecretServiceWritePasswordJobPrivate::storeInPlace(const Gathered &gathered)
{
    const QByteArray item = gathered.items.first().path;
    call(item.constData(), itemInterface, "SetSecret", g_variant_new("(@(oayays))", secret()), nullptr,
         [this, gathered, item](GVariant *reply, const GError *error) {
             if (!reply) {
                 if (SecretServiceErrors::isGone(error))
                     gatherAfterMiss(error);
                 else if (SecretServiceErrors::isLocked(error))
                     unlockAndGatherAgain({item});
                 else
                     fail(error);
                 return;
             }
             removeOlder(itemPaths(gathered.items.mid(1)));
         });
}

void SecretServiceWritePasswordJobPrivate::replaceItem(const Gathered &gathered)
{
    // In the collection of the item it replaces.
    const QByteArray replaced = gathered.items.first().path;
    const QByteArray collection = replaced.left(replaced.lastIndexOf('/'));
    createItem(collection, [this, gathered](const QByteArray &item) {
        removeOlder(itemPaths(gathered.items), [this, item] {
            connection()->noteEntryItems(service.toUtf8(), key.toUtf8(), {item});
            confirmKept(item);
        });
    });
}

void SecretServiceWritePasswordJobPrivate::removeOlder(const QByteArrayList &olderItems,
                                                       std::function<void()> removed)
{
    deleteItems(
        olderItems, nullptr, removed ? std::move(removed) : [this] { finishRun({}); },
        [this](const GError *error) {
            // The new data is stored, but an older item of the entry is still there.
            const Result failed = SecretServiceErrors::failure(error);
            finishRun(
                {failed.error, tr("Stored, but could not remove an older item: %1").arg(failed.message)});
        });
}

void SecretServiceWritePasswordJobPrivate::confirmKept(const QByteArray &item)
{
    // Two writes at once that each remove the other's item would leave none;
    // the write that removed last finds its own gone and goes again.
    call(item.constData(), propertiesInterface, "Get", g_variant_new("(ss)", itemInterface, "Locked"), "(v)",
         [this](GVariant *reply, const GError *error) {
             if (reply)
                 finishRun({});
             else if (SecretServiceErrors::isGone(error))
                 gatherAfterMiss(error);
             else
                 fail(error);
         });
}

QByteArray SecretServiceWritePasswordJobPrivate::modeName() const
{
    return modeToString(mode).toUtf8();
}

void SecretServiceWritePasswordJobPrivate::gatherAfterMiss(const GError *error)
{
    if (!retries.mayGatherAgain()) {
        fail(error);
        return;
    }
    serviceReady();
}

void SecretServiceWritePasswordJobPrivate::storeNew(const Gathered &gathered)
{
    if (gathered.defaultCollection.isEmpty()) {
        finishRun({AccessError, tr("The keyring has no default collection to store the entry in")});
        return;
    }
    createItem(gathered.defaultCollection, [this](const QByteArray &) { finishRun({}); });
}

void SecretServiceWritePasswordJobPrivate::createItem(const QByteArray &collection,
                                                      std::function<void(const QByteArray &item)> created)
{
    const QByteArray label = entryItemLabel(service, key);
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", itemLabelProperty, g_variant_new_string(label.constData()));
    g_variant_builder_add(&properties, "{sv}", itemAttributesProperty,
                          entryItemAttributes(service.toUtf8(), key.toUtf8(), modeName()));
    // Never replace: a provider replaces any item whose attributes include
    // these, another program's too.
    call(collection.constData(), collectionInterface, "CreateItem",
         g_variant_new("(@a{sv}@(oayays)b)", g_variant_builder_end(&properties), secret(), false), "(oo)",
         [this, collection, created = std::move(created)](GVariant *reply, const GError *error) {
             if (!reply) {
                 if (SecretServiceErrors::isLocked(error))
                     unlockAndGatherAgain({collection});
                 else
                     fail(error);
                 return;
             }
             const char *item = nullptr;
             const char *prompt = nullptr;
             g_variant_get(reply, "(&o&o)", &item, &prompt);
             runPrompt(prompt, PromptFor::Change,
                       {AccessError, tr("The keyring's prompt to store the entry was dismissed")},
                       [created, item = QByteArray(item)](GVariant *result) {
                           // After a prompt, its result names the item.
                           if (result && g_variant_is_of_type(result, G_VARIANT_TYPE_OBJECT_PATH))
                               created(QByteArray(g_variant_get_string(result, nullptr)));
                           else
                               created(item);
                       });
         });
}

} // namespace Credvault
