// SPDX-License-Identifier: BSD-3-Clause
#include "deleteallpasswordsjobprivate.h"

#include "entrykeystore.h"
#include "keystorealias.h"
#include "listpasswordsjobprivate.h"
#include "plaintextstore.h"

namespace Credvault {

namespace {

// Entry by entry, as for one: the key pair goes first, so that an entry whose
// key pair stays also keeps its values. All key pairs that can go go first,
// in key order, then the values of their entries: also when the job is
// deleted meanwhile, which stops the key pairs' removal at the next entry.
struct DeleteAllRun
{
    QString service;
    bool callersSettings = false;
    QStringList keys;
    /// Why the settings cannot take the removal of values, found before any
    /// key pair goes.
    JobTypes::Result notRemovable;
    QStringList keyPairsRemoved;
    /// The failure that stopped the key pairs' removal, told once the
    /// values of the entries whose key pair went are gone too.
    JobTypes::Result keyPairFailure;
    QStringList deleted;

    JobTypes::Result readSettings(PlainTextStore &store)
    {
        const JobTypes::Result found = ListPasswordsJobPrivate::readEntryKeys(store, &keys);
        if (found.error == NoError && !keys.isEmpty() && !store.checkRemovable())
            notRemovable = {store.error(), store.errorString()};
        return found;
    }

    JobTypes::Result useKeystore(const WorkContext &context)
    {
        EntryKeyStore keyStore;
        if (callersSettings && !keys.isEmpty()) {
            const JobTypes::Result filtered =
                ListPasswordsJobPrivate::keepEntriesWithKeyPair(keyStore, service, &keys);
            if (filtered.error != NoError)
                return filtered;
        }
        if (keys.isEmpty())
            return {};
        if (notRemovable.error != NoError)
            return notRemovable;
        for (const QString &key : std::as_const(keys)) {
            if (context.jobDeleted())
                break;
            keyPairFailure = DeleteAllPasswordsJobPrivate::removeKeyPair(keyStore, makeAlias(service, key));
            if (keyPairFailure.error != NoError)
                break;
            keyPairsRemoved.append(key);
        }
        return {};
    }

    JobTypes::Result writeSettings(PlainTextStore &store)
    {
        for (const QString &key : std::as_const(keyPairsRemoved)) {
            store.remove(key);
            if (store.error() != NoError)
                return {store.error(), store.errorString()};
            deleted.append(key);
        }
        return keyPairFailure;
    }
};

} // namespace

DeleteAllPasswordsJobPrivate::DeleteAllPasswordsJobPrivate(const QString &service, DeleteAllPasswordsJob *q)
    : EntryJobPrivate(service, q)
{ }

void DeleteAllPasswordsJobPrivate::scheduledStart()
{
    keys.clear();
    DeleteAllRun run;
    run.service = service;
    runEntryJob(
        QString(), std::move(run), [this](const DeleteAllRun &done, const Result &) { keys = done.deleted; },
        OnDeletion::FinishWhatBegan);
}

JobPrivate::Result DeleteAllPasswordsJobPrivate::removeKeyPair(EntryKeyStore &keyStore, const QString &alias)
{
    if (!keyStore.isOpen() && !keyStore.open())
        return {AccessError, tr("Could not open keystore")};
    if (!keyStore.removeKeyPair(alias))
        return {OtherError, tr("Could not remove private key from keystore")};
    return {};
}

} // namespace Credvault
