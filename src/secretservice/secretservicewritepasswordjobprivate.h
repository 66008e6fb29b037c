// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_SECRETSERVICEWRITEPASSWORDJOBPRIVATE_H
#define CREDVAULT_SECRETSERVICEWRITEPASSWORDJOBPRIVATE_H

#include "secretservicejobprivate.h"

namespace Credvault {

/**
 * Stores the job's data in the entry's item, in place, and removes the
 * entry's other items, when all of them have the job's mode; when the entry
 * has no item, it stores a new one in the default collection.
 *
 * Of several items of the entry (another program's store beside ours, or two
 * new entries written at once), the one with the first object path is
 * written: every process picks the same, so two writes in place at once never
 * remove each other's item. Writing in place, a write never makes a second
 * item of an entry that has one; one whose item a delete removed meanwhile
 * looks again.
 *
 * A write in another mode than an item's stores a new item, in the first
 * item's collection, and then removes the entry's items that were there: an
 * item's secret and mode are always those of one write, even when the process
 * is killed between the two calls (the entry then has both items, and a read
 * takes the newer). It then makes sure that its new item is still there: two
 * such writes at once may each remove the other's, and the one that removed
 * last then goes again. That is three calls where a write in place makes one.
 */
class CREDVAULT_EXPORT SecretServiceWritePasswordJobPrivate : public SecretServiceJobPrivate
{
    Q_OBJECT

public:
    /// The largest secret that a write stores, in bytes: far below what the
    /// bus and the keyring daemon take in one message.
    static constexpr qsizetype maximumSecretSize = 16 * 1024 * 1024;

    SecretServiceWritePasswordJobPrivate(const QString &service, WritePasswordJob *q);

private:
    Result refusal() const override;
    void serviceReady() override;
    void onGathered(const Gathered &gathered);
    void storeInPlace(const Gathered &gathered);
    /// Stores the job's data in a new item beside the entry's first, then
    /// removes the entry's items that were there.
    void replaceItem(const Gathered &gathered);
    void storeNew(const Gathered &gathered);
    /// Stores the job's data in a new item of @p collection, then calls
    /// @p created with the item's path.
    void createItem(const QByteArray &collection, std::function<void(const QByteArray &item)> created);
    /// Removes @p olderItems, then calls @p removed, or finishes the run
    /// when that is null.
    void removeOlder(const QByteArrayList &olderItems, std::function<void()> removed = nullptr);
    /// Finishes the run once @p item, which holds the job's data, is still
    /// there, else gathers again.
    void confirmKept(const QByteArray &item);
    /// Gathers again after the item to write was removed meanwhile; ends the
    /// run with @p error once that has happened a few times.
    void gatherAfterMiss(const GError *error);
    GVariant *secret() const;
    /// The name of the job's mode, as the item's "mode" has it.
    QByteArray modeName() const;
};

} // namespace Credvault

#endif // CREDVAULT_SECRETSERVICEWRITEPASSWORDJOBPRIVATE_H
