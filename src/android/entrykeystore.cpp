// SPDX-License-Identifier: BSD-3-Clause
#include "entrykeystore.h"

#include "recordcipher.h"

#include "certificate.h"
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
using java::security::PublicKey;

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

// The platform's KeyProperties.AUTH_BIOMETRIC_STRONG.
constexpr int strongBiometric = 2;
// The platform's KeyProperties.AUTH_BIOMETRIC_STRONG | KeyProperties.AUTH_DEVICE_CREDENTIAL.
constexpr int deviceCredentialOrStrongBiometric = 2 | 1;

bool everyUse(const EntryKeyStore::Protection &protection)
{
    return protection.flags.testFlag(RequireUserAuthentication) && protection.validitySeconds == 0;
}

KeyGenParameterSpec keyPairParameters(const QString &alias, const EntryKeyStore::Protection &protection,
                                      bool strongBox)
{
    KeyGenParameterSpec::Builder builder = KeyGenParameterSpec::Builder(alias, encryptAndDecryptPurposes)
                                               .setEncryptionPadding(RecordCipher::keyPairEncryptionPadding())
                                               .setKeySize(RecordCipher::keyPairSize);
    if (protection.flags.testFlag(RequireUnlockedDevice))
        builder = builder.setUnlockedDeviceRequired(true);
    if (protection.flags.testFlag(RequireUserAuthentication)) {
        builder = builder.setUserAuthenticationRequired(true);
        // The older call is deprecated from API level 30, the newer one missing before it;
        // for every use, the older call takes -1 and a strong biometric only.
        const bool perUse = everyUse(protection);
        const int types = perUse && protection.authenticators == StrongBiometric
            ? strongBiometric
            : deviceCredentialOrStrongBiometric;
        if (protection.apiLevel >= 30)
            builder = builder.setUserAuthenticationParameters(protection.validitySeconds, types);
        else
            builder = builder.setUserAuthenticationValidityDurationSeconds(
                perUse ? -1 : protection.validitySeconds);
    }
    if (strongBox)
        builder = builder.setIsStrongBoxBacked(true);
    return builder.build();
}

// Whether an existing key pair has the protection asked for: its user
// authentication and, for StrongBox, its level, as the keystore tells, and
// whether it needs an unlocked device, as its record tells. A key pair that
// StrongBox was preferred for may live elsewhere, as the device had none.
bool matches(const EntryKeyStore::Protection &asked, const EntryKeyStore::KeyFacts &facts,
             const KeyPairRecord &made)
{
    const bool authentication = asked.flags.testFlag(RequireUserAuthentication);
    if (facts.userAuthenticationRequired != authentication)
        return false;
    if (authentication) {
        const bool perUse = everyUse(asked);
        if ((facts.validitySeconds <= 0) != perUse)
            return false;
        if (!perUse && facts.validitySeconds != asked.validitySeconds)
            return false;
        if (perUse && made.deviceCredential != (asked.authenticators != StrongBiometric))
            return false;
    }
    if (made.unlockedDevice != asked.flags.testFlag(RequireUnlockedDevice))
        return false;
    return facts.level != StrongBoxKey || asked.flags.testFlag(PreferStrongBox);
}

// The name of the key pair whose public key this is, for its record; empty
// when the key cannot be read.
QByteArray keyPairName(const PublicKey &publicKey)
{
    QByteArray encoded;
    if (!publicKey.getEncoded(&encoded) || encoded.isEmpty())
        return {};
    return KeyPairRecord::publicKeyName(encoded);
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

EntryKeyStore::SettleFailure EntryKeyStore::settleKeyPair(const KeyPairUse &use,
                                                          SettledKeyPair *settled) const
{
    bool answered = false;
    bool exists = contains(use.alias, &answered);
    // Making a key pair now could replace an existing one, and with it every
    // record that it protects.
    if (!answered)
        return SettleFailure::LookupFailed;

    // Without a stored record, a key pair there was left by a run that stored
    // nothing. A write without options keeps using one that no write with
    // options may have made, as it always did.
    const bool protectionAsked = use.asked.flags != NoKeyProtection;
    bool unused = !use.stored && (protectionAsked || !use.record.isNull());
    bool invalidated = false;
    if (exists && !unused) {
        const SettleFailure examined = examineKeyPair(use, settled, &unused, &invalidated);
        if (examined != SettleFailure::None)
            return examined;
    }
    if (exists && unused) {
        // The new key pair's generation replaces an invalidated one: removed
        // first, it would be gone for a write that then cannot make one (the
        // device has no secure lock screen now), and its entry, whose record
        // stays, would be half there: unlisted, and unreadable for another reason.
        if (!invalidated && !removeKeyPair(use.alias))
            return SettleFailure::RemovalFailed;
        exists = false;
        settled->keyPair = KeyStore::PrivateKeyEntry();
        settled->publicKey = PublicKey();
        settled->facts = KeyFacts();
    }
    if (!exists) {
        const SettleFailure made = makeKeyPairFor(use, settled);
        if (made != SettleFailure::None)
            return made;
    }
    if (!settled->keyPair.isValid()) {
        settled->keyPair = keyPair(use.alias);
        if (!settled->keyPair.isValid())
            return SettleFailure::KeyPairUnavailable;
    }
    return protectionAsked ? readProtection(use, settled) : SettleFailure::None;
}

EntryKeyStore::SettleFailure EntryKeyStore::examineKeyPair(const KeyPairUse &use, SettledKeyPair *settled,
                                                           bool *unused, bool *invalidated) const
{
    const Protection &asked = use.asked;
    const bool protectionAsked = asked.flags != NoKeyProtection;
    const KeyPairRecord &onRecord = use.record;
    KeyStore::PrivateKeyEntry &keyPair = settled->keyPair;
    KeyFacts &facts = settled->facts;
    KeyPairRecord &made = settled->made;
    if (protectionAsked || !onRecord.isNull()) {
        keyPair = this->keyPair(use.alias);
        if (!keyPair.isValid())
            return SettleFailure::KeyPairUnavailable;
        settled->publicKey = keyPair.getCertificate().getPublicKey();
        settled->publicKeyName = keyPairName(settled->publicKey);
        if (settled->publicKeyName.isEmpty())
            return SettleFailure::PublicKeyUnreadable;
        // A record about another key pair: a later one was made and its write
        // stored nothing, so the stored record cannot be decrypted with it.
        *unused = !onRecord.isNull() && !onRecord.describes(settled->publicKeyName);
    }
    if (!keyPair.isValid() || *unused)
        return SettleFailure::None;

    // Without a record, as made before records were kept: without any.
    made = KeyPairRecord::made(onRecord.unlockedDevice, onRecord.userAuthentication, onRecord.strongBox);
    made.everyUse = onRecord.everyUse;
    made.deviceCredential = onRecord.deviceCredential;
    PrivateKey privateKey;
    if (protectionAsked || made.userAuthentication || made.unlockedDevice)
        privateKey = keyPair.getPrivateKey();
    if (protectionAsked) {
        if (!readKeyFacts(privateKey, true, asked.apiLevel, made.strongBox, &facts))
            return SettleFailure::KeyFactsUnreadable;
        made.userAuthentication = facts.userAuthenticationRequired;
        made.everyUse = facts.userAuthenticationRequired && facts.validitySeconds <= 0;
        made.deviceCredential = made.everyUse && made.deviceCredential;
        made.strongBox = facts.level == StrongBoxKey;
    }
    // A key pair with conditions can be invalidated for good; its stored
    // value is lost then, and the key pair is no use to this write either.
    if (made.userAuthentication || made.unlockedDevice) {
        using Failure = RecordCipher::DecryptionFailure;
        switch (RecordCipher::checkPrivateKey(privateKey)) {
        case Failure::None:
        case Failure::UserNotAuthenticated:
            break;
        case Failure::KeyInvalidated:
            *unused = true;
            *invalidated = true;
            break;
        default:
            return SettleFailure::PrivateKeyUnusable;
        }
    }
    // A new key pair would make the stored record unreadable if the rest
    // of the write failed: the entry keeps the protection it was made with.
    if (!*unused && protectionAsked && !matches(asked, facts, made))
        return SettleFailure::ProtectionDiffers;
    return SettleFailure::None;
}

EntryKeyStore::SettleFailure EntryKeyStore::makeKeyPairFor(const KeyPairUse &use,
                                                           SettledKeyPair *settled) const
{
    const Protection &asked = use.asked;
    switch (makeKeyPair(use.alias, asked, &settled->creation)) {
    case KeyPairCreation::Ready:
        break;
    case KeyPairCreation::GeneratorUnavailable:
        return SettleFailure::GeneratorUnavailable;
    case KeyPairCreation::InitializationFailed:
        return SettleFailure::InitializationFailed;
    case KeyPairCreation::GenerationFailed:
        return SettleFailure::GenerationFailed;
    case KeyPairCreation::NoSecureLockScreen:
        return SettleFailure::NoSecureLockScreen;
    }
    KeyPairRecord &made = settled->made;
    made =
        KeyPairRecord::made(asked.flags.testFlag(RequireUnlockedDevice),
                            asked.flags.testFlag(RequireUserAuthentication), settled->creation.inStrongBox);
    made.everyUse = everyUse(asked);
    made.deviceCredential = made.everyUse && asked.authenticators != StrongBiometric;
    return SettleFailure::None;
}

EntryKeyStore::SettleFailure EntryKeyStore::readProtection(const KeyPairUse &use,
                                                           SettledKeyPair *settled) const
{
    const Creation &creation = settled->creation;
    if (creation.made
        && !readKeyFacts(settled->keyPair.getPrivateKey(), false, use.asked.apiLevel, creation.inStrongBox,
                         &settled->facts))
        return SettleFailure::KeyFactsUnreadable;
    if (!settled->publicKey.isValid()) {
        settled->publicKey = settled->keyPair.getCertificate().getPublicKey();
        settled->publicKeyName = keyPairName(settled->publicKey);
        if (settled->publicKeyName.isEmpty())
            return SettleFailure::PublicKeyUnreadable;
    }
    return SettleFailure::None;
}

} // namespace Credvault
