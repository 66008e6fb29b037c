// SPDX-License-Identifier: BSD-3-Clause
#include "secretservicelistpasswordsjobprivate.h"

#include "jobprivatefactory.h"

namespace Credvault {

SecretServiceListPasswordsJobPrivate::SecretServiceListPasswordsJobPrivate(const QString &service,
                                                                           ListPasswordsJob *q)
    : SecretServiceJobPrivate(service, q)
{ }

JobPrivate *JobPrivateFactory::create(const QString &service, ListPasswordsJob *q)
{
    return new SecretServiceListPasswordsJobPrivate(service, q);
}

// Runs anew after an unlock or a reconnection, so each pass builds the list from scratch.
void SecretServiceListPasswordsJobPrivate::serviceReady()
{
    keys.clear();
    gather(GatherScope::WithCollection, [this](const Gathered &gathered) {
        const QByteArrayList locked = lockedObjects(gathered);
        // Checked before any key is taken: a second pass that still finds something locked ends
        // with AccessError inside unlockAndGatherAgain(), so this cannot loop.
        if (!locked.isEmpty()) {
            unlockAndGatherAgain(locked);
            return;
        }
        QStringList found;
        for (const FoundItem &item : gathered.items)
            found.append(item.key);
        // Several items may hold one key: b, a, b becomes a, b.
        found.sort();
        found.removeDuplicates();
        keys = found;
        finishRun({});
    });
}

} // namespace Credvault
