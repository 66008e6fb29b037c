// SPDX-License-Identifier: BSD-3-Clause
#include "deletepasswordjobprivate.h"

#include "entrykeystore.h"
#include "keystorealias.h"
#include "plaintextstore.h"

namespace Credvault {

namespace {

// The key pair goes first: should that fail, the entry stays whole. Once it
// has gone, the values go too, even when the job is deleted meanwhile.
struct DeleteRun
{
    QString key;
    QString alias;
    bool callersSettings = false;
    bool keyPairRemoved = false;

    JobTypes::Result readSettings(PlainTextStore &store)
    {
        // Settings that cannot take the removal of the values would lose the
        // entry's key pair and keep its values, unreadable.
        if (store.contains(key) && !store.checkRemovable())
            return {store.error(), store.errorString()};
        return {};
    }

    JobTypes::Result useKeystore(const WorkContext &context)
    {
        // A job deleted before its work began leaves the entry as it is.
        if (context.jobDeleted())
            return {};
        const JobTypes::Result removed = DeletePasswordJobPrivate::removeKeyPair(alias);
        keyPairRemoved = removed.error == NoError;
        return removed;
    }

    JobTypes::Result writeSettings(PlainTextStore &store)
    {
        if (!keyPairRemoved)
            return {};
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
    runEntryJob(
        key, std::move(run), [](const DeleteRun &, const Result &) {}, OnDeletion::FinishWhatBegan);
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
