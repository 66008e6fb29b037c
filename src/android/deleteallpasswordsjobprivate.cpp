// SPDX-License-Identifier: BSD-3-Clause
#include "deleteallpasswordsjobprivate.h"

#include "androidkeystore.h"
#include "keystorealias.h"
#include "listpasswordsjobprivate.h"
#include "plaintextstore.h"

#include "keystore.h"

namespace Credvault {

using java::security::KeyStore;

DeleteAllPasswordsJobPrivate::DeleteAllPasswordsJobPrivate(const QString &service, DeleteAllPasswordsJob *q)
    : JobPrivate(service, q)
{ }

void DeleteAllPasswordsJobPrivate::scheduledStart()
{
    finish(run());
}

JobPrivate::Result DeleteAllPasswordsJobPrivate::run()
{
    keys.clear();
    const QString refusal = PlainTextStore::nameRefusal(q->service(), q->settings(), QString());
    if (!refusal.isNull())
        return {OtherError, refusal};
    PlainTextStore store(q->service(), q->settings());
    if (!store.lockAgainstOtherProcesses())
        return {store.error(), store.errorString()};
    if (!store.checkReadable())
        return {store.error(), store.errorString()};

    KeyStore keyStore;
    QStringList entries;
    switch (ListPasswordsJobPrivate::findEntries(q->service(), q->settings() != nullptr, store, &keyStore,
                                                 &entries)) {
    case ListPasswordsJobPrivate::Lookup::Done:
        break;
    case ListPasswordsJobPrivate::Lookup::KeyStoreUnavailable:
        return {AccessError, tr("Could not open keystore")};
    case ListPasswordsJobPrivate::Lookup::AliasLookupFailed:
        return {AccessError, tr("Could not retrieve private key from keystore")};
    }
    if (entries.isEmpty())
        return {};

    // Settings that cannot take the removal of values would otherwise lose
    // the first entry's key pair and keep its values.
    if (!store.checkRemovable())
        return {store.error(), store.errorString()};
    if (!keyStore.isValid()) {
        keyStore = openAndroidKeyStore();
        if (!keyStore.isValid())
            return {AccessError, tr("Could not open keystore")};
    }

    for (const QString &key : std::as_const(entries)) {
        // As for one entry: the key pair goes first, so that an entry whose
        // key pair stays also keeps its values.
        if (!keyStore.deleteEntry(makeAlias(q->service(), key)))
            return {OtherError, tr("Could not remove private key from keystore")};
        store.remove(key);
        if (store.error() != NoError)
            return {store.error(), store.errorString()};
        keys.append(key);
    }
    return {};
}

} // namespace Credvault
