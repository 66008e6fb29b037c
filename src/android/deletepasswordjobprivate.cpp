// SPDX-License-Identifier: BSD-3-Clause
#include "deletepasswordjobprivate.h"

#include "entrykeystore.h"
#include "jobprivatefactory.h"
#include "keypairrecord.h"
#include "keystorealias.h"
#include "plaintextstore.h"

#include <array>

namespace Credvault {

namespace {

// The values go first: an entry without them is gone, and its key pair,
// which no stored value needs any more, is harmless should the process end
// before it goes too: a protected entry's record of its key pair becomes
// the note of a key pair that no entry asked for, which the next write
// replaces. Should the key pair stay, the values are put back, so that a
// failed delete leaves the entry whole.
struct DeleteRun
{
    static constexpr auto steps()
    {
        using Step = EntryStep<DeleteRun>;
        return std::array {Step::settings(&DeleteRun::removeValues),
                           Step::keystore(&DeleteRun::removeKeyPair),
                           Step::settings(&DeleteRun::restoreValuesOnFailure)};
    }

    QString key;
    QString alias;
    bool callersSettings = false;
    QList<PlainTextStore::StoredEntry> removed;
    JobTypes::Result keyPairFailure;

    JobTypes::Result removeValues(PlainTextStore &store)
    {
        // Settings that cannot be read may hold the entry, unseen, which its
        // key pair's removal would break; a read-only file is found before
        // anything changes.
        if (!store.contains(key) && store.checkReadable())
            return {};
        if (!store.checkRemovable())
            return {store.error(), store.errorString()};
        removed = store.remove(QStringList {key}, KeyPairRecord::pending().toString());
        return {store.error(), store.errorString()};
    }

    JobTypes::Result removeKeyPair(const WorkContext &)
    {
        keyPairFailure = DeletePasswordJobPrivate::removeKeyPair(alias);
        return {};
    }

    JobTypes::Result restoreValuesOnFailure(PlainTextStore &store)
    {
        if (removed.isEmpty())
            return keyPairFailure;
        if (keyPairFailure.error != NoError) {
            store.restore(removed);
            return keyPairFailure;
        }
        // The entry is gone either way: a note left over is harmless.
        store.removeKeyPairRecords(removed);
        return {};
    }
};

} // namespace

DeletePasswordJobPrivate::DeletePasswordJobPrivate(const QString &service, DeletePasswordJob *q)
    : EntryJobPrivate(service, q)
{ }

JobPrivate *JobPrivateFactory::create(const QString &service, DeletePasswordJob *q)
{
    return new DeletePasswordJobPrivate(service, q);
}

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
