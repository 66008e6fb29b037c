// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_SECRETSERVICEREADPASSWORDJOBPRIVATE_H
#define CREDVAULT_SECRETSERVICEREADPASSWORDJOBPRIVATE_H

#include "secretservicejobprivate.h"

namespace Credvault {

/// Reads the entry's item, unlocking it (with the keyring's prompt) when it is
/// locked. When the search finds none while the default collection is locked,
/// it unlocks the collection and searches again: a locked collection may hide
/// its items. Should the entry have several items (as two writes at once may
/// leave), the one modified last is read.
///
/// An empty secret from KWallet is an AccessError: KWallet gives one as well
/// for an item whose secret it lost, having been stopped before it saved it,
/// and for an item of a wallet that is closed (which the error then names).
class CREDVAULT_EXPORT SecretServiceReadPasswordJobPrivate : public SecretServiceJobPrivate
{
    Q_OBJECT

public:
    SecretServiceReadPasswordJobPrivate(const QString &service, ReadPasswordJob *q);

private:
    void serviceReady() override;
    void onGathered(const Gathered &gathered);
    void readSecrets(const Gathered &gathered, const QList<FoundItem> &unlockedItems);
    /// @p secrets: a{o(oayays)}, as GetSecrets gives them.
    void onSecrets(const QList<FoundItem> &items, GVariant *secrets);
    /// Takes the entry's data and mode from @p secret (oayays), that of @p item.
    void decodeSecret(const FoundItem &item, GVariant *secret);
    /// Ends the run for the empty secret that KWallet gave for @p item.
    void failEmptyFromKWallet(const QByteArray &item);
};

} // namespace Credvault

#endif // CREDVAULT_SECRETSERVICEREADPASSWORDJOBPRIVATE_H
