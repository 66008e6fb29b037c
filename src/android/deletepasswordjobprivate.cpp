// SPDX-License-Identifier: BSD-3-Clause
#include "deletepasswordjobprivate.h"

#include "entrykeystore.h"
#include "keystorealias.h"
#include "plaintextstore.h"

namespace Credvault {

namespace {

// The key pair goes first: should that fail, the entry stays whole.
struct DeleteRun
{
    QString key;
    QString alias;
    bool callersSettings = false;

    JobTypes::Result readSettings(PlainTextStore &store)
    {
        // Settings that cannot take the removal of the values would lose the
        // entry's key pair and keep its values, unreadable.
        if (store.contains(key) && !store.checkRemovable())
            return {store.error(), store.errorString()};
        return {};
    }

    JobTypes::Result useKeystore(const WorkContext &)
    {
        return DeletePasswordJobPrivate::removeKeyPair(alias);
    }

    JobTypes::Result writeSettings(PlainTextStore &store)
    {
        store.remove(key);
        return {store.error(), store.errorString()};
    }
};

} // namespace

DeletePasswordJobPrivate::DeletePasswordJobPrivate(const QString &service, DeletePasswordJob *q)
    : EntryJobPrivate(service, q)
{ }

void DeletePasswordJobPrivate::scheduledStart()
{
    DeleteRun run;
    run.key = key;
    run.alias = makeAlias(service, key);
    runEntryJob(key, std::move(run), [](const DeleteRun &, const Result &) {});
}

JobPrivate::Result DeletePasswordJobPrivate::removeKeyPair(const QString &alias)
{
    EntryKeyStore keyStore;
    if (!keyStore.open())
        return {AccessError, tr("Could not open keystore")};
    if (!keyStore.removeKeyPair(alias))
        return {OtherError, tr("Could not remove private key from keystore")};
    return {};
}

} // namespace Credvault
