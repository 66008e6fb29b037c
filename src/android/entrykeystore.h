// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_ENTRYKEYSTORE_H
#define CREDVAULT_ENTRYKEYSTORE_H

#include "credvault.h"
#include "keypairrecord.h"
#include "keystore.h"
#include "publickey.h"

namespace Credvault {

/// The Android Keystore as entries use it: one RSA key pair per entry, under
/// the entry's alias (see makeAlias()). Failures are told as values; the job
/// that asked says what they mean to its caller.
class CREDVAULT_EXPORT EntryKeyStore
{
public:
    enum class KeyPairCreation {
        Ready,
        GeneratorUnavailable,
        InitializationFailed,
        GenerationFailed,
        /// User authentication was asked for on a device without a secure lock screen.
        NoSecureLockScreen,
    };

    /// The conditions that a write asks for the key pair it makes.
    struct Protection
    {
        KeyProtection flags = NoKeyProtection;
        /// 0: authentication for every use, through the system's prompt.
        int validitySeconds = 30;
        /// For every use: which authentications unlock the key.
        UserAuthenticators authenticators = StrongBiometric;
        /// The device's API level; read only when flags ask for something.
        int apiLevel = 0;
    };
    /// What makeKeyPair() did besides its outcome.
    struct Creation
    {
        bool made = false;
        /// The key pair was made with setIsStrongBoxBacked(true).
        bool inStrongBox = false;
    };

    /// What the keystore says about a key pair.
    struct KeyFacts
    {
        bool userAuthenticationRequired = false;
        /// 0 or -1 for every use, as the platform's calls give it.
        int validitySeconds = 0;
        KeySecurityLevel level = UnknownSecurityLevel;
    };

    /// Loads the "AndroidKeyStore" keystore; false when it cannot be had or
    /// does not load.
    bool open();
    bool isOpen() const;

    /// Whether @p alias has a key pair; *answered is false when the keystore
    /// could not tell, which is no "no".
    bool contains(const QString &alias, bool *answered) const;
    /// Makes a key pair for @p alias with the conditions of @p protection; a
    /// key pair there already is replaced. A key pair asked for in StrongBox
    /// whose making fails, for whatever reason, is made once more without it.
    KeyPairCreation makeKeyPair(const QString &alias, const Protection &protection, Creation *creation) const;
    /// Reads what the keystore says about @p privateKey: its security level
    /// and, with @p withAuthentication, its user authentication. @p inStrongBox
    /// tells the level where the API level cannot. False when it cannot be read.
    static bool readKeyFacts(const java::security::PrivateKey &privateKey, bool withAuthentication,
                             int apiLevel, bool inStrongBox, KeyFacts *facts);
    /// What a write knows of its entry's key pair before it settles it.
    struct KeyPairUse
    {
        QString alias;
        Protection asked;
        /// The settings hold a record of the entry.
        bool stored = false;
        KeyPairRecord record;
    };
    /// The key pair that a write encrypts with.
    struct SettledKeyPair
    {
        java::security::KeyStore::PrivateKeyEntry keyPair;
        /// Read where a record is kept or protection asked for; else invalid.
        java::security::PublicKey publicKey;
        QByteArray publicKeyName;
        KeyFacts facts;
        /// The conditions the key pair was made with, as its record gives them.
        KeyPairRecord made;
        Creation creation;
    };
    enum class SettleFailure {
        None,
        /// Whether there is a key pair could not be told.
        LookupFailed,
        KeyPairUnavailable,
        PublicKeyUnreadable,
        KeyFactsUnreadable,
        PrivateKeyUnusable,
        /// The key pair that a stored record uses has another protection.
        ProtectionDiffers,
        RemovalFailed,
        GeneratorUnavailable,
        InitializationFailed,
        GenerationFailed,
        NoSecureLockScreen,
    };
    /// Settles the key pair that a write of @p use encrypts with, on an open
    /// keystore. The key pair that a stored record uses stays; with a key
    /// protection asked for it must have it. Any other key pair under the
    /// alias is replaced with one made for this write: one that no stored
    /// record uses (left by a run that stored nothing), whose stored record is
    /// not about it, or that the keystore invalidated for good.
    SettleFailure settleKeyPair(const KeyPairUse &use, SettledKeyPair *settled) const;

    /// The key pair of @p alias; invalid when there is none or it cannot be had.
    java::security::KeyStore::PrivateKeyEntry keyPair(const QString &alias) const;
    bool removeKeyPair(const QString &alias) const;

private:
    /// The key pair there and what it was made with, unless no stored record
    /// uses it or the keystore invalidated it (@p unused, @p invalidated).
    SettleFailure examineKeyPair(const KeyPairUse &use, SettledKeyPair *settled, bool *unused,
                                 bool *invalidated) const;
    SettleFailure makeKeyPairFor(const KeyPairUse &use, SettledKeyPair *settled) const;
    /// What a record of a protected key pair needs: its facts and public key.
    SettleFailure readProtection(const KeyPairUse &use, SettledKeyPair *settled) const;

    java::security::KeyStore m_keyStore;
};

} // namespace Credvault

#endif // CREDVAULT_ENTRYKEYSTORE_H
