// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_SECRETSERVICEWRITEPASSWORDJOBPRIVATE_H
#define CREDVAULT_SECRETSERVICEWRITEPASSWORDJOBPRIVATE_H

#include "secretservicejobprivate.h"

namespace Credvault {

/**
 * Stores the job's data in the entry's item, in place, and removes the
 * entry's other items; when the entry has no item, it stores a new one in the
 * default collection.
 *
 * Of several items of the entry (another program's store beside ours, or two
 * new entries written at once), the one with the first object path is
 * written: every process picks the same, so two writes at once never remove
 * each other's item. Writing in place, a write never makes a second item of an
 * entry that has one; one whose item a delete removed meanwhile looks again.
 * A change of mode changes the item's "mode" after its secret.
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
    void setMode(const Gathered &gathered);
    void storeNew(const Gathered &gathered);
    void removeOlder(const QByteArrayList &olderItems);
    /// Gathers again after the item to write was removed meanwhile; ends the
    /// run with @p error once that has happened a few times.
    void gatherAfterMiss(const GError *error);
    GVariant *secret() const;
    /// The attributes of the entry's item, with the job's mode.
    GVariant *attributes() const;
};

} // namespace Credvault

#endif // CREDVAULT_SECRETSERVICEWRITEPASSWORDJOBPRIVATE_H
