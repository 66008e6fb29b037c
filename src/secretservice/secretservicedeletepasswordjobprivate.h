// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_SECRETSERVICEDELETEPASSWORDJOBPRIVATE_H
#define CREDVAULT_SECRETSERVICEDELETEPASSWORDJOBPRIVATE_H

#include "secretservicejobprivate.h"

typedef struct _GList GList;

namespace Credvault {

/// Removes every item with the job's service and key, unlocking their
/// collection (with the keyring's prompt) when it is locked. Nothing to
/// remove is a success, and so is an item that is gone before its turn; an
/// item that stays locked is an error, not skipped.
///
/// For a DeleteAllPasswordsJob, it removes every item of the service that has
/// a key, entry by entry in key order, and notes each entry whose items are
/// all gone in the job's keys. It stops at the first failure.
class CREDVAULT_EXPORT SecretServiceDeletePasswordJobPrivate : public SecretServiceJobPrivate
{
    Q_OBJECT

public:
    SecretServiceDeletePasswordJobPrivate(const QString &service, DeletePasswordJob *q);
    SecretServiceDeletePasswordJobPrivate(const QString &service, DeleteAllPasswordsJob *q);
    ~SecretServiceDeletePasswordJobPrivate() override;

private:
    enum class Scope {
        OneEntry,
        AllEntries,
    };
    SecretServiceDeletePasswordJobPrivate(const QString &service, Job *q, Scope scope);

    bool usesKey() const override;
    void serviceReady() override;
    void onSearched(GList *items);
    void deleteNextItem();
    void onItemDeleted(GObject *item, GAsyncResult *result);

    const Scope scope;
    GList *remainingItems = nullptr;
    QString deletingKey;
};

} // namespace Credvault

#endif // CREDVAULT_SECRETSERVICEDELETEPASSWORDJOBPRIVATE_H
