// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_LISTPASSWORDSJOBPRIVATE_H
#define CREDVAULT_LISTPASSWORDSJOBPRIVATE_H

#include "entrykeystore.h"
#include "jobprivate.h"
#include "jobrun.h"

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

class CREDVAULT_EXPORT ListPasswordsJobPrivate : public JobPrivate
{
    Q_OBJECT

public:
    ListPasswordsJobPrivate(const QString &service, ListPasswordsJob *q);

    void scheduledStart() override;

    /// Sets the run's steps to those that find the service's entries, sorted,
    /// then to @p found's. In settings of the caller's, shared by other
    /// services perhaps, an entry is the service's when its key pair exists.
    static void findEntries(EntryListRun *run, std::function<void()> found);
};

} // namespace Credvault

#endif // CREDVAULT_LISTPASSWORDSJOBPRIVATE_H
