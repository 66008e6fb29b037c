// SPDX-License-Identifier: BSD-3-Clause
#include "windowscredentialdeletepasswordjobprivate.h"

#include "entrycredentials.h"
#include "jobprivatefactory.h"

#include <utility>

namespace Credvault {

WindowsCredentialDeletePasswordJobPrivate::WindowsCredentialDeletePasswordJobPrivate(const QString &service,
                                                                                     DeletePasswordJob *q)
    : WindowsCredentialDeletePasswordJobPrivate(service, q, Scope::OneEntry)
{ }

WindowsCredentialDeletePasswordJobPrivate::WindowsCredentialDeletePasswordJobPrivate(const QString &service,
                                                                                     Job *q, Scope scope)
    : WindowsCredentialJobPrivate(service, q)
    , scope(scope)
{ }

JobPrivate *JobPrivateFactory::create(const QString &service, DeletePasswordJob *q)
{
    return new WindowsCredentialDeletePasswordJobPrivate(service, q);
}

void WindowsCredentialDeletePasswordJobPrivate::run()
{
    work.run(
        [service = service, key = key, all = scope == Scope::AllEntries](const WorkContext &context) {
            QStringList removed;
            // Nothing began: a job deleted or cancelled before its turn on the worker.
            if (context.runStopped())
                return std::make_pair(cancelledResult(), removed);
            const Result result =
                all ? EntryCredentials::removeAll(service, &removed) : EntryCredentials::remove(service, key);
            return std::make_pair(result, removed);
        },
        [this](std::pair<Result, QStringList> done) {
            if (scope == Scope::AllEntries)
                keys = std::move(done.second);
            finish(done.first);
        },
        [](const std::pair<Result, QStringList> &) {});
}

} // namespace Credvault
