// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_LISTPASSWORDSJOBPRIVATE_H
#define CREDVAULT_LISTPASSWORDSJOBPRIVATE_H

#include "entryjobprivate.h"

namespace Credvault {

class EntryKeyStore;

class CREDVAULT_EXPORT ListPasswordsJobPrivate : public EntryJobPrivate
{
    Q_OBJECT

public:
    ListPasswordsJobPrivate(const QString &service, ListPasswordsJob *q);

    void scheduledStart() override;

    /// The keys of the entries in @p store, sorted.
    static Result readEntryKeys(PlainTextStore &store, QStringList *keys);
    /// Keeps those of @p keys whose key pair of @p service exists: in settings
    /// of the caller's, shared by other services perhaps, those are the
    /// service's entries. Opens @p keyStore unless it is open.
    static Result keepEntriesWithKeyPair(EntryKeyStore &keyStore, const QString &service, QStringList *keys);
};

} // namespace Credvault

#endif // CREDVAULT_LISTPASSWORDSJOBPRIVATE_H
