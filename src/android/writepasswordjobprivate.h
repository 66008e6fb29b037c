// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_WRITEPASSWORDJOBPRIVATE_H
#define CREDVAULT_WRITEPASSWORDJOBPRIVATE_H

#include "entryjobprivate.h"
#include "entrykeystore.h"
#include "keypairrecord.h"
#include "recordcipher.h"

#include <optional>

namespace Credvault {

class CREDVAULT_EXPORT WritePasswordJobPrivate : public EntryJobPrivate
{
    Q_OBJECT

public:
    WritePasswordJobPrivate(const QString &service, WritePasswordJob *q);

    void scheduledStart() override;

    /// What a write asks of the keystore, and what the settings hold of its entry.
    struct EntryWrite
    {
        QString alias;
        QByteArray data;
        KeyProtection protection = NoKeyProtection;
        int validitySeconds = 30;
        UserAuthenticators authenticators = StrongBiometric;
        /// The settings hold a record of the entry.
        bool stored = false;
        KeyPairRecord keyPairRecord;
    };
    /// What the write stores.
    struct EntryEncrypted
    {
        QByteArray record;
        /// The entry's new key pair record; an empty one removes it, none keeps it.
        std::optional<QString> keyPairRecord;
        KeySecurityLevel level = UnknownSecurityLevel;
    };

    /// Settles the entry's key pair, encrypts the data with it and gives the
    /// record to store. The key pair that a stored record uses stays; with a
    /// key protection it must have it. Any other key pair under the alias is
    /// replaced with one made for this write: one that no stored record uses
    /// (left by a run that stored nothing), whose stored record is not about
    /// it, or that the keystore invalidated for good.
    static Result encryptForEntry(const EntryWrite &write, EntryEncrypted *encrypted);

private:
    /// What a write reports when settling its key pair failed so.
    static Result settlingResult(EntryKeyStore::SettleFailure failure, const EntryWrite &write);
    /// What a write reports when its encryption failed.
    static Result encryptionResult(const RecordCipher::Encrypted &result);
};

} // namespace Credvault

#endif // CREDVAULT_WRITEPASSWORDJOBPRIVATE_H
