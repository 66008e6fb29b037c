// SPDX-License-Identifier: BSD-3-Clause
#include "entrykeystore.h"

#include "recordcipher.h"

#include "keyfactory.h"
#include "keygenparameterspec.h"
#include "keyinfo.h"
#include "keypairgenerator.h"
#include "privatekey.h"

namespace Credvault {

using android::security::keystore::KeyGenParameterSpec;
using android::security::keystore::KeyInfo;
using java::lang::Object;
using java::security::KeyFactory;
using java::security::KeyPairGenerator;
using java::security::KeyStore;
using java::security::PrivateKey;

namespace {

// Makes, finds, inspects and removes the key pairs of entries in the Android Keystore. open() must
// succeed first for contains(), keyPair() and removeKeyPair(), which work on the keystore it
// leaves in m_keyStore. makeKeyPair() and readKeyFacts() reach the same provider by name instead,
// through a generator and a factory of their own. What makeKeyPair() reports in
// Creation::inStrongBox has to be kept by the caller, since readKeyFacts() needs it back below API
// level 31.
QString androidKeyStore()
{
    return QStringLiteral("AndroidKeyStore");
}
// The platform's KeyProperties.PURPOSE_ENCRYPT | KeyProperties.PURPOSE_DECRYPT.
constexpr int encryptAndDecryptPurposes = 1 | 2;

// The platform's KeyProperties.AUTH_BIOMETRIC_STRONG | KeyProperties.AUTH_DEVICE_CREDENTIAL.
constexpr int deviceCredentialOrStrongBiometric = 2 | 1;

// StrongBox is a parameter of its own, not read from the flags, so that makeKeyPair() can drop it
// for a second try and still keep the other conditions.
KeyGenParameterSpec keyPairParameters(const QString &alias, const EntryKeyStore::Protection &protection,
                                      bool strongBox)
{
    // The keystore refuses a padding that the key was not made for, so padding and size come from
    // RecordCipher, like the algorithm in makeKeyPair().
    KeyGenParameterSpec::Builder builder = KeyGenParameterSpec::Builder(alias, encryptAndDecryptPurposes)
                                               .setEncryptionPadding(RecordCipher::keyPairEncryptionPadding())
                                               .setKeySize(RecordCipher::keyPairSize);
    if (protection.flags.testFlag(RequireUnlockedDevice))
        builder = builder.setUnlockedDeviceRequired(true);
    if (protection.flags.testFlag(RequireUserAuthentication)) {
        // With validitySeconds at 30, the key can be used for 30 seconds after the user has
        // authenticated.
        builder = builder.setUserAuthenticationRequired(true);
        // The older call is deprecated from API level 30, the newer one missing before it.
        if (protection.apiLevel >= 30)
            builder = builder.setUserAuthenticationParameters(protection.validitySeconds,
                                                              deviceCredentialOrStrongBiometric);
        else
            builder = builder.setUserAuthenticationValidityDurationSeconds(protection.validitySeconds);
    }
    if (strongBox)
        builder = builder.setIsStrongBoxBacked(true);
    return builder.build();
}

} // namespace

bool EntryKeyStore::open()
{
    const KeyStore keyStore = KeyStore::getInstance(androidKeyStore());
    // A Java keystore must be loaded before use, even this one, which takes no stream or password:
    // hence the null parameter.
    if (!keyStore.isValid() || !keyStore.load(KeyStore::LoadStoreParameter(nullptr)))
        return false;
    // Stored only once loaded, so isOpen() implies a loaded keystore, and a failed call leaves an
    // earlier one in place.
    m_keyStore = keyStore;
    return true;
}

bool EntryKeyStore::isOpen() const
{
    return m_keyStore.isValid();
}

bool EntryKeyStore::contains(const QString &alias, bool *answered) const
{
    return m_keyStore.containsAlias(alias, answered);
}

// When no generator can be had, creation stays untouched. Otherwise inStrongBox is written
// whatever the outcome, but made only on success.
EntryKeyStore::KeyPairCreation EntryKeyStore::makeKeyPair(const QString &alias, const Protection &protection,
                                                          Creation *creation) const
{
    const bool strongBox = protection.flags.testFlag(PreferStrongBox);
    const KeyGenParameterSpec parameters = keyPairParameters(alias, protection, strongBox);
    const KeyPairGenerator generator =
        KeyPairGenerator::getInstance(RecordCipher::keyPairAlgorithm(), androidKeyStore());
    if (!generator.isValid())
        return KeyPairCreation::GeneratorUnavailable;

    enum class Attempt { Made, NotInitialized, NotGenerated };
    Object::ExceptionKind failure = Object::ExceptionKind::None;
    // Both tries share one generator; initialising it again replaces the parameters of the first.
    const auto attempt = [&generator, &failure](const KeyGenParameterSpec &spec) {
        // A generator left uninitialised would throw IllegalStateException too,
        // the exception of a missing secure lock screen.
        if (!generator.initialize(spec))
            return Attempt::NotInitialized;
        return generator.generateKeyPair(&failure).isValid() ? Attempt::Made : Attempt::NotGenerated;
    };
    Attempt attempted = attempt(parameters);
    // Set before the second try, so that a key pair made by that one counts as outside StrongBox:
    // the first try fails, the second succeeds, and the caller gets made true and inStrongBox
    // false.
    creation->inStrongBox = attempted == Attempt::Made && strongBox;
    // Devices without StrongBox throw StrongBoxUnavailableException, but some
    // vendors throw others: any failure gets one try without it.
    if (attempted != Attempt::Made && strongBox)
        attempted = attempt(keyPairParameters(alias, protection, false));
    // After a second try, only its outcome counts; the first failure is not told.
    switch (attempted) {
    case Attempt::Made:
        break;
    case Attempt::NotInitialized:
        return KeyPairCreation::InitializationFailed;
    // IllegalStateException points to the lock screen only if authentication was asked for;
    // without that flag it is an ordinary GenerationFailed.
    case Attempt::NotGenerated:
        if (protection.flags.testFlag(RequireUserAuthentication)
            && failure == Object::ExceptionKind::IllegalState)
            return KeyPairCreation::NoSecureLockScreen;
        return KeyPairCreation::GenerationFailed;
    }
    creation->made = true;
    return KeyPairCreation::Ready;
}

// A false return may leave facts partly filled, so use them only after true. Without
// withAuthentication, the two authentication fields keep the values they came with.
bool EntryKeyStore::readKeyFacts(const PrivateKey &privateKey, bool withAuthentication, int apiLevel,
                                 bool inStrongBox, KeyFacts *facts)
{
    const KeyFactory factory = KeyFactory::getInstance(RecordCipher::keyPairAlgorithm(), androidKeyStore());
    const KeyInfo info = factory.getKeyInfo(privateKey);
    if (!info.isValid())
        return false;
    if (withAuthentication) {
        if (!info.isUserAuthenticationRequired(&facts->userAuthenticationRequired))
            return false;
        if (facts->userAuthenticationRequired
            && !info.getUserAuthenticationValidityDurationSeconds(&facts->validitySeconds))
            return false;
    }
    // KeyInfo.getSecurityLevel() exists only from API level 31.
    if (apiLevel >= 31) {
        int level = 0;
        if (!info.getSecurityLevel(&level))
            return false;
        switch (level) {
        case KeyInfo::SECURITY_LEVEL_SOFTWARE:
            facts->level = SoftwareKey;
            break;
        case KeyInfo::SECURITY_LEVEL_TRUSTED_ENVIRONMENT:
            facts->level = TrustedEnvironmentKey;
            break;
        case KeyInfo::SECURITY_LEVEL_STRONGBOX:
            facts->level = StrongBoxKey;
            break;
        default:
            // Secure hardware of a kind the platform does not name, or none it knows.
            facts->level = UnknownSecurityLevel;
            break;
        }
        return true;
    }
    // Before API level 31 a StrongBox key says only that it is in secure hardware.
    bool inside = false;
    if (!info.isInsideSecureHardware(&inside))
        return false;
    // The keystore's answer outranks inStrongBox: a key not inside secure hardware is a
    // SoftwareKey even if inStrongBox is true.
    facts->level = !inside ? SoftwareKey : inStrongBox ? StrongBoxKey : TrustedEnvironmentKey;
    return true;
}

KeyStore::PrivateKeyEntry EntryKeyStore::keyPair(const QString &alias) const
{
    return KeyStore::PrivateKeyEntry(m_keyStore.getEntry(alias, KeyStore::ProtectionParameter(nullptr)));
}

// Needs an open keystore: the delete job opens one for each call, while the delete-all job opens
// one and shares it among its entries.
bool EntryKeyStore::removeKeyPair(const QString &alias) const
{
    return m_keyStore.deleteEntry(alias);
}

} // namespace Credvault
