// SPDX-License-Identifier: BSD-3-Clause
#include "windowscredentiallistpasswordsjobprivate.h"

#include "entrycredentials.h"
#include "jobprivatefactory.h"

#include <utility>

namespace Credvault {

JobPrivate *JobPrivateFactory::create(const QString &service, ListPasswordsJob *q)
{
    return new WindowsCredentialListPasswordsJobPrivate(service, q);
}

void WindowsCredentialListPasswordsJobPrivate::run()
{
    work.run(
        [service = service](const WorkContext &) {
            QStringList found;
            const Result result = EntryCredentials::list(service, &found);
            return std::make_pair(result, found);
        },
        [this](std::pair<Result, QStringList> done) {
            // Empty after an error.
            keys = done.first.error == NoError ? std::move(done.second) : QStringList();
            finish(done.first);
        });
}

} // namespace Credvault
