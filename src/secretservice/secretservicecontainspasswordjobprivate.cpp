// SPDX-License-Identifier: BSD-3-Clause
#include "secretservicecontainspasswordjobprivate.h"

#include "jobprivatefactory.h"

namespace Credvault {

// Answers whether an entry exists from one gather of its items, ending in one of three ways:
// found, undecidable because of a lock, or finished with nothing found. The run ends through
// finishRun() in whichever branch is taken.
SecretServiceContainsPasswordJobPrivate::SecretServiceContainsPasswordJobPrivate(const QString &service,
                                                                                 ContainsPasswordJob *q)
    : SecretServiceJobPrivate(service, q)
{ }

JobPrivate *JobPrivateFactory::create(const QString &service, ContainsPasswordJob *q)
{
    return new SecretServiceContainsPasswordJobPrivate(service, q);
}

void SecretServiceContainsPasswordJobPrivate::serviceReady()
{
    gather(GatherScope::WithCollection, [this](const Gathered &gathered) {
        // A locked item shows its attributes: it is the entry's all the same.
        if (!gathered.items.isEmpty()) {
            output.contains = true;
            finishRun({});
            return;
        }
        // Looked at only once no item was found: a hit counts even while the default collection is
        // locked, but an empty result proves nothing then.
        if (gathered.defaultCollectionLocked) {
            finishRun({AccessError,
                       tr("The keyring is locked: whether it holds the entry cannot be told "
                          "before it is unlocked")});
            return;
        }
        finishRun({});
    });
}

} // namespace Credvault
