// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_ENTRYKEYSTORE_H
#define CREDVAULT_ENTRYKEYSTORE_H

#include "keystore.h"

namespace Credvault {

/// The Android Keystore as entries use it: one RSA key pair per entry, under
/// the entry's alias (see makeAlias()). Failures are told as values; the job
/// that asked says what they mean to its caller.
class CREDVAULT_EXPORT EntryKeyStore
{
public:
    enum class KeyPairCreation {
        Ready,
        LookupFailed,
        GeneratorUnavailable,
        GenerationFailed,
    };

    /// Loads the "AndroidKeyStore" keystore; false when it cannot be had or
    /// does not load.
    bool open();
    bool isOpen() const;

    /// Whether @p alias has a key pair; *answered is false when the keystore
    /// could not tell, which is no "no".
    bool contains(const QString &alias, bool *answered) const;
    /// Makes the key pair of @p alias unless it has one. A key pair, once
    /// made, is kept even if the job fails later: the next write reuses it.
    KeyPairCreation makeKeyPairWhenMissing(const QString &alias) const;
    /// The key pair of @p alias; invalid when there is none or it cannot be had.
    java::security::KeyStore::PrivateKeyEntry keyPair(const QString &alias) const;
    bool removeKeyPair(const QString &alias) const;

private:
    java::security::KeyStore m_keyStore;
};

} // namespace Credvault

#endif // CREDVAULT_ENTRYKEYSTORE_H
