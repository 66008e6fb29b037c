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
    const KeyStore keyStore = openAndroidKeyStore();
    if (!keyStore.isValid()) {
        q->emitFinishedWithError(AccessError, tr("Could not open keystore"));
        return;
    }

    // The key pair goes first: should that fail, the entry stays whole.
    if (!keyStore.deleteEntry(makeAlias(q->service(), q->key()))) {
        q->emitFinishedWithError(OtherError, tr("Could not remove private key from keystore"));
        return;
    }

    PlainTextStore store(q->service(), q->settings());
    store.remove(q->key());
    if (store.error() != NoError)
        q->emitFinishedWithError(store.error(), store.errorString());
    else
        q->emitFinished();
}

} // namespace Credvault
