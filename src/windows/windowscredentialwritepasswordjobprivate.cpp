// SPDX-License-Identifier: BSD-3-Clause
#include "windowscredentialwritepasswordjobprivate.h"

#include "entrycredentials.h"
#include "jobprivatefactory.h"

namespace Credvault {

JobPrivate *JobPrivateFactory::create(const QString &service, WritePasswordJob *q)
{
    return new WindowsCredentialWritePasswordJobPrivate(service, q);
}

void WindowsCredentialWritePasswordJobPrivate::run()
{
    if (data.size() > EntryCredentials::maximumValueSize) {
        finish({OtherError,
                tr("The secret is too large for the Credential Manager: %1 bytes, at most %2 bytes")
                    .arg(data.size())
                    .arg(EntryCredentials::maximumValueSize)});
        return;
    }
    work.run(
        [service = service, key = key, value = data, mode = mode](const WorkContext &context) {
            // Deleted or cancelled before its turn on the worker: nothing has begun.
            if (context.runStopped())
                return cancelledResult();
            return EntryCredentials::write(service, key, value, mode);
        },
        [this](const Result &result) { finish(result); }, [](const Result &) {});
}

} // namespace Credvault
