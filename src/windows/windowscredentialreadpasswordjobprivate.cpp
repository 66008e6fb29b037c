// SPDX-License-Identifier: BSD-3-Clause
#include "windowscredentialreadpasswordjobprivate.h"

#include "entrycredentials.h"
#include "jobprivatefactory.h"

#include <utility>

namespace Credvault {

JobPrivate *JobPrivateFactory::create(const QString &service, ReadPasswordJob *q)
{
    return new WindowsCredentialReadPasswordJobPrivate(service, q);
}

void WindowsCredentialReadPasswordJobPrivate::run()
{
    work.run(
        [service = service, key = key](const WorkContext &) {
            QByteArray value;
            const Result result = EntryCredentials::read(service, key, &value);
            return std::make_pair(result, value);
        },
        [this](std::pair<Result, QByteArray> done) {
            // A failed read leaves the data of an earlier run as it was.
            if (done.first.error == NoError)
                data = std::move(done.second);
            finish(done.first);
        });
}

} // namespace Credvault
