// SPDX-License-Identifier: BSD-3-Clause
#include "jobrun.h"

#include <QCoreApplication>

namespace Credvault {

JobRun::JobRun(const JobPrivate &job)
    : service(job.service)
    , key(job.key)
    , settings(job.settings)
    , hasCallersSettings(!job.settings.isNull())
{ }

JobRun::~JobRun() = default;

JobPrivate::Result JobRun::openStore()
{
    store = std::make_unique<PlainTextStore>(service, settings);
    if (!store->lockAgainstOtherProcesses())
        return {store->error(), store->errorString()};
    return {};
}

JobPrivate::Result JobRun::checkStore() const
{
    // The caller may destroy its settings object while the keystore step runs on the worker.
    if (hasCallersSettings && !settings)
        return {AccessError,
                QCoreApplication::translate("Credvault::PlainTextStore",
                                            "Could not store data in settings: access error")};
    return {};
}

} // namespace Credvault
