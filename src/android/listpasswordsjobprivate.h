// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_LISTPASSWORDSJOBPRIVATE_H
#define CREDVAULT_LISTPASSWORDSJOBPRIVATE_H

#include "jobprivate.h"

#include "keystore.h"

namespace Credvault {

class PlainTextStore;

class CREDVAULT_EXPORT ListPasswordsJobPrivate : public JobPrivate
{
    Q_OBJECT

public:
    ListPasswordsJobPrivate(const QString &service, ListPasswordsJob *q);

    void scheduledStart() override;

    enum class Lookup {
        Done,
        KeyStoreUnavailable,
        AliasLookupFailed,
    };

    /// Sets *keys to the keys of the service's entries in store, sorted. In
    /// settings of the caller's, shared by other services perhaps, an entry
    /// is the service's when its key pair exists: then keyStore is asked,
    /// opened first when it is invalid, and left open for the caller.
    static Lookup findEntries(const QString &service, bool callerSettings, const PlainTextStore &store,
                              java::security::KeyStore *keyStore, QStringList *keys);

private:
    Result run();
};

} // namespace Credvault

#endif // CREDVAULT_LISTPASSWORDSJOBPRIVATE_H
