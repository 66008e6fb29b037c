// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_SECRETSERVICEDELETEPASSWORDJOBPRIVATE_H
#define CREDVAULT_SECRETSERVICEDELETEPASSWORDJOBPRIVATE_H

#include "secretservicejobprivate.h"

namespace Credvault {

/// Removes the entry's items, unlocking them and the default collection (with
/// the keyring's prompt) when they are locked: a locked collection may hide
/// its items. Nothing to remove is a success, and so is an item that is gone
/// before its turn; what stays locked is an error, never skipped.
///
/// For a DeleteAllPasswordsJob (SecretServiceDeleteAllPasswordsJobPrivate),
/// it removes the items of all of the service's entries, entry by entry in
/// key order, and notes each entry whose items are all gone in the job's keys.
/// It stops at the first failure.
class CREDVAULT_EXPORT SecretServiceDeletePasswordJobPrivate : public SecretServiceJobPrivate
{
    Q_OBJECT

public:
    SecretServiceDeletePasswordJobPrivate(const QString &service, DeletePasswordJob *q);

protected:
    enum class Scope {
        OneEntry,
        AllEntries,
    };
    SecretServiceDeletePasswordJobPrivate(const QString &service, Job *q, Scope scope);

private:
    bool usesKey() const override;
    void serviceReady() override;
    void onGathered(Gathered gathered);

    const Scope scope;
};

} // namespace Credvault

#endif // CREDVAULT_SECRETSERVICEDELETEPASSWORDJOBPRIVATE_H
