// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_ENTRYLISTRUN_H
#define CREDVAULT_ENTRYLISTRUN_H

#include "entrykeystore.h"
#include "jobrun.h"

#include <QStringList>

namespace Credvault {

/// A run that finds the service's entries, for the list and delete-all jobs.
struct CREDVAULT_EXPORT EntryListRun : JobRun
{
    using JobRun::JobRun;
    /// The service's keys once found: those of the run's own settings, or
    /// those of a caller's settings that have a key pair of the service's.
    QStringList keys;
    /// Open once a step has needed it, kept for the steps after.
    EntryKeyStore keyStore;
};

} // namespace Credvault

#endif // CREDVAULT_ENTRYLISTRUN_H
