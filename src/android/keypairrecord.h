// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_KEYPAIRRECORD_H
#define CREDVAULT_KEYPAIRRECORD_H

#include "credvault_export.h"

#include <QByteArray>
#include <QString>

namespace Credvault {

/**
 * What an entry's settings say about the making of its key pair, for what the
 * keystore cannot tell about it: whether it needs an unlocked device, and,
 * before API level 31, whether it is in StrongBox. Writes with a key
 * protection keep one beside the entry's values, as space-separated words:
 *
 *   unlocked-device user-authentication every-use device-credential strongbox key:<SHA-256 of the public key,
 * hex>
 *
 * "every-use" marks a key pair that needs an authentication for each use,
 * through the system's prompt, and "device-credential" one whose prompt may
 * take the device credential too; records without them, as earlier versions
 * wrote, are about a key pair with a time window.
 * "key:" names the key pair that the record is about: a key pair made later
 * under the entry's alias is not. "pending" alone stands for a write with a
 * protection that may have made a key pair and stored no entry yet. Entries
 * without a record count as made without any.
 */
class CREDVAULT_EXPORT KeyPairRecord
{
public:
    /// The record of a key pair made with these conditions.
    static KeyPairRecord made(bool unlockedDevice, bool userAuthentication, bool strongBox);
    static KeyPairRecord pending();
    /// Reads a record as stored; a null or empty text is no record.
    static KeyPairRecord fromString(const QString &text);
    QString toString() const;

    /// The name that a record gives the key pair whose public key has the
    /// X.509 encoding @p encodedPublicKey.
    static QByteArray publicKeyName(const QByteArray &encodedPublicKey);

    /// There is no record: the key pair was made without a protection, or
    /// before records were kept.
    bool isNull() const { return m_state == State::None; }
    bool isPending() const { return m_state == State::Pending; }
    /// Whether the record is about the key pair of @p publicKeyName.
    bool describes(const QByteArray &publicKeyName) const;

    bool unlockedDevice = false;
    bool userAuthentication = false;
    bool everyUse = false;
    bool deviceCredential = false;
    bool strongBox = false;
    /// The publicKeyName() of the key pair.
    QByteArray keyPair;

private:
    enum class State { None, Pending, Made };
    State m_state = State::None;
};

} // namespace Credvault

#endif // CREDVAULT_KEYPAIRRECORD_H
