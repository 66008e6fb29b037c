// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_LISTPASSWORDSJOBPRIVATE_H
#define CREDVAULT_LISTPASSWORDSJOBPRIVATE_H

#include "jobprivate.h"

namespace Credvault {

struct EntryListRun;

class CREDVAULT_EXPORT ListPasswordsJobPrivate : public JobPrivate
{
    Q_OBJECT

public:
    ListPasswordsJobPrivate(const QString &service, ListPasswordsJob *q);

    void scheduledStart() override;

    /// Sets the steps of run @p r to those that put the keys of the service's
    /// entries, sorted, in its keys, and then call @p found, which may
    /// add steps of its own. In settings of the caller's, shared by other
    /// services perhaps, an entry is the service's when its key pair exists.
    static void findEntries(EntryListRun *r, std::function<void()> found);
};

} // namespace Credvault

#endif // CREDVAULT_LISTPASSWORDSJOBPRIVATE_H
