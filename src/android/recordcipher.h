// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_RECORDCIPHER_H
#define CREDVAULT_RECORDCIPHER_H

#include "cipher.h"
#include "keystore.h"
#include "publickey.h"

#include <QByteArray>
#include <QString>

namespace Credvault {

/// The cipher work of an entry's record: its data encrypted with a fresh
/// AES-256-GCM key that the entry's RSA key pair wraps, and the older layout,
/// the data encrypted with the RSA key alone. Every algorithm the records
/// depend on is named here; the record's own sizes are EntryRecord's.
class CREDVAULT_EXPORT RecordCipher
{
public:
    /// The key pair that protects an entry's records.
    static QString keyPairAlgorithm();
    static QString keyPairEncryptionPadding();
    static constexpr int keyPairSize = 2048;

    enum class EncryptionFailure {
        None,
        AesKeyGeneration,
        IvGeneration,
        AesCipher,
        DataEncryption,
        RsaCipher,
        KeyWrap,
    };
    struct Encrypted
    {
        EncryptionFailure failure = EncryptionFailure::None;
        /// What Java said, where the failure is an exception's.
        QString detail;
        QByteArray record;
    };
    /// Encrypts @p data into a record of the current layout, for @p keyPair.
    static Encrypted encrypt(const java::security::KeyStore::PrivateKeyEntry &keyPair,
                             const QByteArray &data);
    /// The same, with the public key of the entry's key pair at hand.
    static Encrypted encrypt(const java::security::PublicKey &publicKey, const QByteArray &data);

    enum class DecryptionFailure {
        None,
        TooShort,
        RsaCipher,
        KeyUnwrap,
        AesCipher,
        DataDecryption,
        OlderLayoutCipher,
        /// The keystore refuses the private key until the user authenticates.
        UserNotAuthenticated,
        /// The keystore can never use the private key again.
        KeyInvalidated,
    };
    struct Decrypted
    {
        DecryptionFailure failure = DecryptionFailure::None;
        QString detail;
        QByteArray data;
    };
    /// Decrypts @p stored, a record of either layout, with @p keyPair.
    static Decrypted decrypt(const java::security::KeyStore::PrivateKeyEntry &keyPair,
                             const QByteArray &stored);

    /// The RSA cipher that decrypts @p stored, initialised for the private key
    /// of @p keyPair and not used yet: for a key that needs authentication for
    /// every use, the cipher that the system's prompt authenticates.
    struct Prepared
    {
        DecryptionFailure failure = DecryptionFailure::None;
        javax::crypto::Cipher rsaCipher;
    };
    static Prepared prepareDecryption(const java::security::KeyStore::PrivateKeyEntry &keyPair,
                                      const QByteArray &stored);
    /// Decrypts @p stored with @p rsaCipher, as prepareDecryption() gave it.
    static Decrypted decrypt(const javax::crypto::Cipher &rsaCipher, const QByteArray &stored);

    /// Whether the keystore would let @p privateKey decrypt a record now, as
    /// far as making the cipher tells: None, UserNotAuthenticated,
    /// KeyInvalidated, or RsaCipher when the cipher could not be made for
    /// another reason.
    static DecryptionFailure checkPrivateKey(const java::security::PrivateKey &privateKey);
};

} // namespace Credvault

#endif // CREDVAULT_RECORDCIPHER_H
