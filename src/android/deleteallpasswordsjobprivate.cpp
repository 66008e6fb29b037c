// SPDX-License-Identifier: BSD-3-Clause
#include "deleteallpasswordsjobprivate.h"

#include "entrylistrun.h"
#include "keystorealias.h"
#include "listpasswordsjobprivate.h"
#include "plaintextstore.h"

namespace Credvault {

namespace {

struct DeleteAllRun : EntryListRun
{
    using EntryListRun::EntryListRun;
    QStringList deleted;
};

} // namespace

DeleteAllPasswordsJobPrivate::DeleteAllPasswordsJobPrivate(const QString &service, DeleteAllPasswordsJob *q)
    : JobPrivate(service, q)
{ }

void DeleteAllPasswordsJobPrivate::scheduledStart()
{
    keys.clear();
    const QString refusal = PlainTextStore::nameRefusal(service, settings, QString());
    if (!refusal.isNull()) {
        finish({OtherError, refusal});
        return;
    }
    auto run = std::make_shared<DeleteAllRun>(*this);
    DeleteAllRun *const r = run.get();
    ListPasswordsJobPrivate::findEntries(r, [r] {
        if (r->keys.isEmpty())
            return;
        // Settings that cannot take the removal of values would otherwise lose
        // the first entry's key pair and keep its values.
        r->steps.push_back({StepKind::Settings, [r] {
                                if (!r->store->checkRemovable())
                                    return Result {r->store->error(), r->store->errorString()};
                                return Result();
                            }});
        // Entry by entry, as for one: the key pair goes first, so that an
        // entry whose key pair stays also keeps its values.
        for (const QString &key : std::as_const(r->keys)) {
            r->steps.push_back(
                {StepKind::Keystore, [r, alias = makeAlias(r->service, key)] {
                     if (!r->keyStore.isOpen() && !r->keyStore.open())
                         return Result {AccessError, tr("Could not open keystore")};
                     if (!r->keyStore.removeKeyPair(alias))
                         return Result {OtherError, tr("Could not remove private key from keystore")};
                     return Result();
                 }});
            r->steps.push_back({StepKind::Settings, [r, key] {
                                    const Result gone = r->checkStore();
                                    if (gone.error != NoError)
                                        return gone;
                                    r->store->remove(key);
                                    if (r->store->error() != NoError)
                                        return Result {r->store->error(), r->store->errorString()};
                                    r->deleted.append(key);
                                    return Result();
                                }});
        }
    });
    runSequence(run, [this, r] { keys = r->deleted; });
}

} // namespace Credvault
