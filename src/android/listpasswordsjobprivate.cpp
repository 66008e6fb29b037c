// SPDX-License-Identifier: BSD-3-Clause
#include "listpasswordsjobprivate.h"

#include "entrylistrun.h"
#include "keystorealias.h"
#include "plaintextstore.h"

namespace Credvault {

ListPasswordsJobPrivate::ListPasswordsJobPrivate(const QString &service, ListPasswordsJob *q)
    : JobPrivate(service, q)
{ }

void ListPasswordsJobPrivate::scheduledStart()
{
    keys.clear();
    const QString refusal = PlainTextStore::nameRefusal(service, settings, QString());
    if (!refusal.isNull()) {
        finish({OtherError, refusal});
        return;
    }
    auto run = std::make_shared<EntryListRun>(*this);
    EntryListRun *const r = run.get();
    findEntries(r, {});
    runSequence(run, [this, r] {
        if (r->result.error == NoError)
            keys = r->keys;
    });
}

void ListPasswordsJobPrivate::findEntries(EntryListRun *r, std::function<void()> found)
{
    const Step filterByKeyPair = [r, found] {
        if (!r->keyStore.isOpen() && !r->keyStore.open())
            return Result {AccessError, tr("Could not open keystore")};
        QStringList withKeyPair;
        for (const QString &key : std::as_const(r->keys)) {
            bool answered = false;
            const bool exists = r->keyStore.contains(makeAlias(r->service, key), &answered);
            // Skipping an entry that could not be looked up would list too few.
            if (!answered)
                return Result {AccessError, tr("Could not retrieve private key from keystore")};
            if (exists)
                withKeyPair.append(key);
        }
        r->keys = withKeyPair;
        if (found)
            found();
        return Result();
    };
    const Step readKeys = [r, found, filterByKeyPair] {
        const Result opened = r->openStore();
        if (opened.error != NoError)
            return opened;
        // Settings that could not be read would list nothing.
        if (!r->store->checkReadable())
            return Result {r->store->error(), r->store->errorString()};
        r->keys = r->store->entryKeys();
        if (r->hasCallersSettings && !r->keys.isEmpty())
            r->steps.push_back({StepKind::Keystore, filterByKeyPair});
        else if (found)
            found();
        return Result();
    };
    r->steps = {{StepKind::Settings, readKeys}};
}

} // namespace Credvault
