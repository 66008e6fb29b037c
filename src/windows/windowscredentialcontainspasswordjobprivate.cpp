// SPDX-License-Identifier: BSD-3-Clause
#include "windowscredentialcontainspasswordjobprivate.h"

#include "entrycredentials.h"
#include "jobprivatefactory.h"

#include <utility>

namespace Credvault {

JobPrivate *JobPrivateFactory::create(const QString &service, ContainsPasswordJob *q)
{
    return new WindowsCredentialContainsPasswordJobPrivate(service, q);
}

void WindowsCredentialContainsPasswordJobPrivate::run()
{
    work.run(
        [service = service, key = key](const WorkContext &) {
            bool found = false;
            const Result result = EntryCredentials::contains(service, key, &found);
            return std::make_pair(result, found);
        },
        [this](std::pair<Result, bool> done) {
            output.contains = done.first.error == NoError && done.second;
            finish(done.first);
        });
}

} // namespace Credvault
