// SPDX-License-Identifier: BSD-3-Clause
#include "writepasswordjobprivate.h"

#include "build.h"
#include "entrykeystore.h"
#include "keystorealias.h"
#include "plaintextstore.h"
#include "recordcipher.h"

#include <array>

namespace Credvault {

using java::security::KeyStore;
using java::security::PrivateKey;
using java::security::PublicKey;

namespace {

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
    if (authentication && facts.validitySeconds != asked.validitySeconds)
        return false;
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

struct WriteRun
{
    static constexpr auto steps()
    {
        using Step = EntryStep<WriteRun>;
        return std::array {Step::settings(&WriteRun::readSettings), Step::keystore(&WriteRun::useKeystore),
                           Step::settings(&WriteRun::writeSettings)};
    }

    QString key;
    JobTypes::Mode mode = JobTypes::Text;
    bool callersSettings = false;
    WritePasswordJobPrivate::EntryWrite write;
    WritePasswordJobPrivate::EntryEncrypted encrypted;

    JobTypes::Result readSettings(PlainTextStore &store)
    {
        write.stored = store.contains(key);
        write.keyPairRecord = KeyPairRecord::fromString(store.readKeyPairRecord(key));
        // Should this write make a key pair and then store nothing, the next
        // one must know that the key pair may have conditions no entry asked for.
        if (write.protection != NoKeyProtection && !write.stored && !write.keyPairRecord.isPending()) {
            store.writeKeyPairRecord(key, KeyPairRecord::pending().toString());
            return {store.error(), store.errorString()};
        }
        return {};
    }

    JobTypes::Result useKeystore(const WorkContext &)
    {
        return WritePasswordJobPrivate::encryptForEntry(write, &encrypted);
    }

    JobTypes::Result writeSettings(PlainTextStore &store)
    {
        store.write(key, encrypted.record, mode, encrypted.keyPairRecord);
        return {store.error(), store.errorString()};
    }
};

} // namespace

WritePasswordJobPrivate::WritePasswordJobPrivate(const QString &service, WritePasswordJob *q)
    : EntryJobPrivate(service, q)
{ }

void WritePasswordJobPrivate::scheduledStart()
{
    WriteRun run;
    run.key = key;
    run.mode = mode;
    run.write.alias = makeAlias(service, key);
    run.write.data = data;
    run.write.protection = keyProtection;
    run.write.validitySeconds = userAuthenticationValidity;
    keySecurityLevel = UnknownSecurityLevel;
    runEntryJob(key, std::move(run), [this](const WriteRun &done, const Result &result) {
        keySecurityLevel = result.error == NoError ? done.encrypted.level : UnknownSecurityLevel;
    });
}

JobPrivate::Result WritePasswordJobPrivate::encryptForEntry(const EntryWrite &write,
                                                            EntryEncrypted *encrypted)
{
    EntryKeyStore keyStore;
    if (!keyStore.open())
        return {AccessError, tr("Could not open keystore")};
    const bool protectionAsked = write.protection != NoKeyProtection;
    EntryKeyStore::Protection asked;
    asked.flags = write.protection;
    asked.validitySeconds = write.validitySeconds;
    // Without protection, the job asks the platform nothing it did not ask before.
    if (protectionAsked)
        asked.apiLevel = android::os::Build::VERSION::SDK_INT();

    bool answered = false;
    bool exists = keyStore.contains(write.alias, &answered);
    // Making a key pair now could replace an existing one, and with it every
    // record that it protects.
    if (!answered)
        return {AccessError, tr("Could not retrieve private key from keystore")};

    const KeyPairRecord &onRecord = write.keyPairRecord;
    // Without a stored record, a key pair there was left by a run that stored
    // nothing. A write without options keeps using one that no write with
    // options may have made, as it always did.
    bool unused = !write.stored && (protectionAsked || !onRecord.isNull());
    bool invalidated = false;
    KeyStore::PrivateKeyEntry keyPair;
    PublicKey publicKey;
    QByteArray keyPairNamed;
    EntryKeyStore::KeyFacts facts;
    KeyPairRecord made;
    if (exists && !unused && (protectionAsked || !onRecord.isNull())) {
        keyPair = keyStore.keyPair(write.alias);
        if (!keyPair.isValid())
            return {AccessError, tr("Could not retrieve private key from keystore")};
        publicKey = keyPair.getCertificate().getPublicKey();
        keyPairNamed = keyPairName(publicKey);
        if (keyPairNamed.isEmpty())
            return {OtherError, tr("Could not read the public key")};
        // A record about another key pair: a later one was made and its write
        // stored nothing, so the stored record cannot be decrypted with it.
        unused = !onRecord.isNull() && !onRecord.describes(keyPairNamed);
    }
    if (keyPair.isValid() && !unused) {
        // Without a record, as made before records were kept: without any.
        made = KeyPairRecord::made(onRecord.unlockedDevice, onRecord.userAuthentication, onRecord.strongBox);
        PrivateKey privateKey;
        if (protectionAsked || made.userAuthentication || made.unlockedDevice)
            privateKey = keyPair.getPrivateKey();
        if (protectionAsked) {
            if (!EntryKeyStore::readKeyFacts(privateKey, true, asked.apiLevel, made.strongBox, &facts))
                return {OtherError, tr("Could not read the properties of the private key")};
            made.userAuthentication = facts.userAuthenticationRequired;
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
                unused = true;
                invalidated = true;
                break;
            default:
                return {OtherError, tr("Could not create RSA decryption cipher")};
            }
        }
        // A new key pair would make the stored record unreadable if the rest
        // of the write failed: the entry keeps the protection it was made with.
        if (!unused && protectionAsked && !matches(asked, facts, made))
            return {OtherError,
                    tr("The entry was made with another key protection; delete it before "
                       "writing it with this one")};
    }
    if (exists && unused) {
        // The new key pair's generation replaces an invalidated one: removed
        // first, it would be gone for a write that then cannot make one (the
        // device has no secure lock screen now), and its entry, whose record
        // stays, would be half there: unlisted, and unreadable for another reason.
        if (!invalidated && !keyStore.removeKeyPair(write.alias))
            return {OtherError, tr("Could not remove private key from keystore")};
        exists = false;
        keyPair = KeyStore::PrivateKeyEntry();
        publicKey = PublicKey();
        facts = EntryKeyStore::KeyFacts();
    }

    EntryKeyStore::Creation creation;
    if (!exists) {
        switch (keyStore.makeKeyPair(write.alias, asked, &creation)) {
        case EntryKeyStore::KeyPairCreation::Ready:
            break;
        case EntryKeyStore::KeyPairCreation::GeneratorUnavailable:
            return {OtherError, tr("Could not create private key generator")};
        case EntryKeyStore::KeyPairCreation::InitializationFailed:
            // Without options, a write keeps the message it always gave.
            if (!protectionAsked)
                return {OtherError, tr("Could not generate new private key")};
            return {OtherError, tr("Could not initialize private key generator")};
        case EntryKeyStore::KeyPairCreation::GenerationFailed:
            return {OtherError, tr("Could not generate new private key")};
        case EntryKeyStore::KeyPairCreation::NoSecureLockScreen:
            return {OtherError,
                    tr("Could not generate new private key: user authentication needs a secure lock "
                       "screen on the device")};
        }
        made =
            KeyPairRecord::made(write.protection.testFlag(RequireUnlockedDevice),
                                write.protection.testFlag(RequireUserAuthentication), creation.inStrongBox);
    }
    if (!keyPair.isValid()) {
        keyPair = keyStore.keyPair(write.alias);
        if (!keyPair.isValid())
            return {AccessError, tr("Could not retrieve private key from keystore")};
    }

    if (protectionAsked) {
        if (creation.made
            && !EntryKeyStore::readKeyFacts(keyPair.getPrivateKey(), false, asked.apiLevel,
                                            creation.inStrongBox, &facts))
            return {OtherError, tr("Could not read the properties of the private key")};
        if (!publicKey.isValid()) {
            publicKey = keyPair.getCertificate().getPublicKey();
            keyPairNamed = keyPairName(publicKey);
            if (keyPairNamed.isEmpty())
                return {OtherError, tr("Could not read the public key")};
        }
        made.keyPair = keyPairNamed;
        encrypted->keyPairRecord = made.toString();
        encrypted->level = facts.level;
    } else if (creation.made && !onRecord.isNull()) {
        // A key pair made without options needs no record.
        encrypted->keyPairRecord = QString();
    }

    using Failure = RecordCipher::EncryptionFailure;
    const RecordCipher::Encrypted result = publicKey.isValid() ? RecordCipher::encrypt(publicKey, write.data)
                                                               : RecordCipher::encrypt(keyPair, write.data);
    switch (result.failure) {
    case Failure::None:
        break;
    case Failure::AesKeyGeneration:
        return {OtherError, tr("Could not generate AES key")};
    case Failure::IvGeneration:
        return {OtherError, tr("Could not generate IV")};
    case Failure::AesCipher:
        return {OtherError, tr("Could not create AES encryption cipher")};
    case Failure::DataEncryption:
        return {OtherError, tr("Could not encrypt data: %1").arg(result.detail)};
    case Failure::RsaCipher:
        return {OtherError, tr("Could not create RSA encryption cipher")};
    case Failure::KeyWrap:
        return {OtherError, tr("Could not encrypt AES key: %1").arg(result.detail)};
    }
    encrypted->record = result.record;
    return {};
}

} // namespace Credvault
