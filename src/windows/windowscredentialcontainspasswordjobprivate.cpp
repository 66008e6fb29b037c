// SPDX-License-Identifier: BSD-3-Clause
#include "windowscredentialcontainspasswordjobprivate.h"

#include "entrycredentials.h"

#include <utility>

namespace Credvault {

void WindowsCredentialContainsPasswordJobPrivate::run()
{
    work.run(
        [service = service, key = key](const WorkContext &) {
            bool found = false;
            const Result result = EntryCredentials::contains(service, key, &found);
            return std::make_pair(result, found);
        },
        [this](std::pair<Result, bool> done) {
            contains = done.first.error == NoError && done.second;
            finish(done.first);
        });
}

} // namespace Credvault
