// SPDX-License-Identifier: BSD-3-Clause
#include "deletepasswordjobprivate.h"

#include "entrykeystore.h"
#include "jobrun.h"
#include "keystorealias.h"
#include "plaintextstore.h"

namespace Credvault {

DeletePasswordJobPrivate::DeletePasswordJobPrivate(const QString &service, DeletePasswordJob *q)
    : JobPrivate(service, q)
{ }

void DeletePasswordJobPrivate::scheduledStart()
{
    const QString refusal = PlainTextStore::nameRefusal(service, settings, key);
    if (!refusal.isNull()) {
        finish({OtherError, refusal});
        return;
    }
    auto run = std::make_shared<JobRun>(*this);
    JobRun *const r = run.get();
    // The key pair goes first: should that fail, the entry stays whole.
    runSteps(
        run, [r] { return r->openStore(); },
        [alias = makeAlias(service, key)] { return removeKeyPair(alias); },
        [r] {
            const Result gone = r->checkStore();
            if (gone.error != NoError)
                return gone;
            r->store->remove(r->key);
            return Result {r->store->error(), r->store->errorString()};
        });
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
