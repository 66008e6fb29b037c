// SPDX-License-Identifier: BSD-3-Clause
#include "deletepasswordjobprivate.h"

#include "androidkeystore.h"
#include "keystorealias.h"
#include "plaintextstore.h"

#include "keystore.h"

namespace Credvault {

using java::security::KeyStore;

DeletePasswordJobPrivate::DeletePasswordJobPrivate(const QString &service, DeletePasswordJob *q)
    : JobPrivate(service, q)
{ }

void DeletePasswordJobPrivate::scheduledStart()
{
    finish(run());
}

JobPrivate::Result DeletePasswordJobPrivate::run()
{
    const QString refusal = PlainTextStore::nameRefusal(q->service(), q->settings(), q->key());
    if (!refusal.isNull())
        return {OtherError, refusal};
    PlainTextStore store(q->service(), q->settings());
    if (!store.lockAgainstOtherProcesses())
        return {store.error(), store.errorString()};

    const KeyStore keyStore = openAndroidKeyStore();
    if (!keyStore.isValid())
        return {AccessError, tr("Could not open keystore")};

    // The key pair goes first: should that fail, the entry stays whole.
    if (!keyStore.deleteEntry(makeAlias(q->service(), q->key())))
        return {OtherError, tr("Could not remove private key from keystore")};

    store.remove(q->key());
    return {store.error(), store.errorString()};
}

} // namespace Credvault
