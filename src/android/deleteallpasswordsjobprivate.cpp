// SPDX-License-Identifier: BSD-3-Clause
#include "deleteallpasswordsjobprivate.h"

#include "entrykeystore.h"
#include "jobprivatefactory.h"
#include "keypairrecord.h"
#include "keystorealias.h"
#include "listpasswordsjobprivate.h"
#include "plaintextstore.h"

#include <array>

namespace Credvault {

namespace {

// As for one entry, the values go first, all of them in one sync (a
// protected entry's record of its key pair becomes the note of a key pair
// that no entry asked for, until its key pair is gone), then the key pairs
// in key order. Once the values are gone the key pairs go too, also
// when the job is deleted meanwhile. On the first key pair that cannot go,
// the values of the entries whose key pairs stay are put back.
struct DeleteAllRun
{
    static constexpr auto steps()
    {
        using Step = EntryStep<DeleteAllRun>;
        return std::array {
            Step::settings(&DeleteAllRun::readKeys), Step::keystore(&DeleteAllRun::keepEntries),
            Step::settings(&DeleteAllRun::removeValues), Step::keystore(&DeleteAllRun::removeKeyPairs),
            Step::settings(&DeleteAllRun::restoreValuesOnFailure)};
    }

    QString service;
    bool callersSettings = false;
    /// Opened once for both keystore steps.
    EntryKeyStore keyStore;
    QStringList keys;
    /// The entries whose values are gone and whose key pairs are still there.
    QList<PlainTextStore::StoredEntry> removed;
    /// Those whose key pairs went too.
    QList<PlainTextStore::StoredEntry> gone;
    /// The failure that stopped the key pairs' removal, told once the
    /// values of the entries whose key pairs stay are back.
    JobTypes::Result keyPairFailure;
    QStringList deleted;

    JobTypes::Result readKeys(PlainTextStore &store)
    {
        return ListPasswordsJobPrivate::readEntryKeys(store, &keys);
    }

    JobTypes::Result keepEntries(const WorkContext &context)
    {
        // A settings object of the caller's may hold values of its own.
        if (!callersSettings || keys.isEmpty())
            return {};
        const JobTypes::Result kept =
            ListPasswordsJobPrivate::keepEntriesWithKeyPair(keyStore, service, &keys);
        // Nothing has changed yet: a job deleted or cancelled meanwhile changes nothing.
        if (context.runStopped())
            return JobPrivate::cancelledResult();
        return kept;
    }

    JobTypes::Result removeValues(PlainTextStore &store)
    {
        if (keys.isEmpty())
            return {};
        if (!store.checkRemovable())
            return {store.error(), store.errorString()};
        removed = store.remove(keys, KeyPairRecord::pending().toString());
        return {store.error(), store.errorString()};
    }

    JobTypes::Result removeKeyPairs(const WorkContext &)
    {
        while (!removed.isEmpty()) {
            const QString &key = removed.first().key;
            keyPairFailure = DeleteAllPasswordsJobPrivate::removeKeyPair(keyStore, makeAlias(service, key));
            if (keyPairFailure.error != NoError)
                return {};
            deleted.append(key);
            gone.append(removed.takeFirst());
        }
        return {};
    }

    JobTypes::Result restoreValuesOnFailure(PlainTextStore &store)
    {
        // The entries whose key pairs went are gone either way: notes left
        // over are harmless.
        if (!gone.isEmpty())
            store.removeKeyPairRecords(gone);
        if (removed.isEmpty())
            return keyPairFailure;
        store.restore(removed);
        // Entries whose values could not be put back are gone all the same.
        if (store.error() != NoError) {
            for (const PlainTextStore::StoredEntry &entry : std::as_const(removed))
                deleted.append(entry.key);
        }
        return keyPairFailure;
    }
};

} // namespace

DeleteAllPasswordsJobPrivate::DeleteAllPasswordsJobPrivate(const QString &service, DeleteAllPasswordsJob *q)
    : EntryJobPrivate(service, q)
{ }

JobPrivate *JobPrivateFactory::create(const QString &service, DeleteAllPasswordsJob *q)
{
    return new DeleteAllPasswordsJobPrivate(service, q);
}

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
