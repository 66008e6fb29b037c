// SPDX-License-Identifier: BSD-3-Clause
#include "listpasswordsjobprivate.h"

#include "androidkeystore.h"
#include "keystorealias.h"
#include "plaintextstore.h"

namespace Credvault {

using java::security::KeyStore;

ListPasswordsJobPrivate::ListPasswordsJobPrivate(const QString &service, ListPasswordsJob *q)
    : JobPrivate(service, q)
{ }

void ListPasswordsJobPrivate::scheduledStart()
{
    finish(run());
}

ListPasswordsJobPrivate::Lookup ListPasswordsJobPrivate::findEntries(const QString &service,
                                                                     bool callerSettings,
                                                                     const PlainTextStore &store,
                                                                     KeyStore *keyStore, QStringList *keys)
{
    const QStringList stored = store.entryKeys();
    keys->clear();
    if (!callerSettings) {
        *keys = stored;
        return Lookup::Done;
    }
    if (stored.isEmpty())
        return Lookup::Done;
    if (!keyStore->isValid()) {
        *keyStore = openAndroidKeyStore();
        if (!keyStore->isValid())
            return Lookup::KeyStoreUnavailable;
    }
    QStringList found;
    for (const QString &key : stored) {
        bool answered = false;
        const bool exists = keyStore->containsAlias(makeAlias(service, key), &answered);
        // Skipping an entry that could not be looked up would list too few.
        if (!answered)
            return Lookup::AliasLookupFailed;
        if (exists)
            found.append(key);
    }
    *keys = found;
    return Lookup::Done;
}

JobPrivate::Result ListPasswordsJobPrivate::run()
{
    keys.clear();
    const QString refusal = PlainTextStore::nameRefusal(q->service(), q->settings(), QString());
    if (!refusal.isNull())
        return {OtherError, refusal};
    PlainTextStore store(q->service(), q->settings());
    if (!store.lockAgainstOtherProcesses())
        return {store.error(), store.errorString()};
    // Settings that could not be read would list nothing.
    if (!store.checkReadable())
        return {store.error(), store.errorString()};

    KeyStore keyStore;
    QStringList found;
    switch (findEntries(q->service(), q->settings() != nullptr, store, &keyStore, &found)) {
    case Lookup::Done:
        break;
    case Lookup::KeyStoreUnavailable:
        return {AccessError, tr("Could not open keystore")};
    case Lookup::AliasLookupFailed:
        return {AccessError, tr("Could not retrieve private key from keystore")};
    }
    keys = found;
    return {};
}

} // namespace Credvault
