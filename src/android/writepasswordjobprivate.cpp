// SPDX-License-Identifier: BSD-3-Clause
#include "writepasswordjobprivate.h"

#include "build.h"
#include "entrykeystore.h"
#include "jobprivatefactory.h"
#include "keystorealias.h"
#include "plaintextstore.h"
#include "recordcipher.h"

#include <array>

namespace Credvault {

using java::security::KeyStore;
using java::security::PrivateKey;
using java::security::PublicKey;

namespace {

// Carries one write from the job's properties to the settings and the keystore. scheduledStart()
// copies the properties into a WriteRun and hands it to runEntryJob(), which gets the steps and a
// closing callback. The steps share nothing but the members of that value: what the settings hold
// goes into write, encryptForEntry() turns write into encrypted, and the last step stores
// encrypted. encryptForEntry() is static and sees no job, so each input it needs must be put into
// EntryWrite first.
struct WriteRun
{
    static constexpr auto steps()
    {
        using Step = EntryStep<WriteRun>;
        // The order is fixed by the data: useKeystore() needs the stored flag and key pair record
        // that readSettings() fills in, and writeSettings() needs the encrypted record.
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
            // For example, a first protected write stores the pending mark and then fails to
            // encrypt. The next write reads that mark, does not write it again, and passes it on
            // to settleKeyPair().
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
        // Reached with both parts of the outcome in hand, so the new record and the news about its
        // key pair record go to the store in one call.
        store.write(key, encrypted.record, mode, encrypted.keyPairRecord);
        return {store.error(), store.errorString()};
    }
};

} // namespace

WritePasswordJobPrivate::WritePasswordJobPrivate(const QString &service, WritePasswordJob *q)
    : EntryJobPrivate(service, q)
{ }

JobPrivate *JobPrivateFactory::create(const QString &service, WritePasswordJob *q)
{
    return new WritePasswordJobPrivate(service, q);
}

void WritePasswordJobPrivate::scheduledStart()
{
    WriteRun run;
    run.key = key;
    run.mode = mode;
    run.write.alias = makeAlias(service, key);
    run.write.data = data;
    run.write.protection = keyProtection;
    run.write.validitySeconds = userAuthenticationValidity;
    run.write.authenticators = userAuthenticators;
    // Reset before the run, so that a job started again does not show the level of its previous
    // run while this one is under way or after it fails.
    keySecurityLevel = UnknownSecurityLevel;
    runEntryJob(key, std::move(run), [this](const WriteRun &done, const Result &result) {
        // An unprotected write succeeds with UnknownSecurityLevel too, since encryptForEntry()
        // sets the level only when a protection was asked for.
        keySecurityLevel = result.error == NoError ? done.encrypted.level : UnknownSecurityLevel;
    });
}

// On failure, encrypted may be partly filled: the level and key pair record are set before the
// encryption is tried. Use it only when the result is NoError.
JobPrivate::Result WritePasswordJobPrivate::encryptForEntry(const EntryWrite &write,
                                                            EntryEncrypted *encrypted)
{
    EntryKeyStore keyStore;
    if (!keyStore.open())
        return {AccessError, tr("Could not open keystore")};
    const bool protectionAsked = write.protection != NoKeyProtection;
    EntryKeyStore::KeyPairUse use;
    use.alias = write.alias;
    use.asked.flags = write.protection;
    use.asked.validitySeconds = write.validitySeconds;
    // Without protection, the job asks the platform nothing it did not ask before.
    if (protectionAsked)
        use.asked.apiLevel = android::os::Build::VERSION::SDK_INT();
    use.asked.authenticators = write.authenticators;
    // Before API level 30 a key for every use takes a strong biometric only.
    if (write.protection.testFlag(RequireUserAuthentication) && write.validitySeconds == 0
        && write.authenticators != StrongBiometric && use.asked.apiLevel < 30) {
        // Refused before settleKeyPair(), so the entry's present key pair is untouched. With a
        // validity of 0 and a device credential allowed, level 29 ends here and level 30 goes on;
        // with a validity of 30, level 29 goes on as well.
        return {OtherError,
                tr("The device credential can authenticate every use of a key from API level 30 "
                   "(Android 11) only; this device has API level %1")
                    .arg(use.asked.apiLevel)};
    }
    use.stored = write.stored;
    use.record = write.keyPairRecord;

    EntryKeyStore::SettledKeyPair settled;
    using Settle = EntryKeyStore::SettleFailure;
    // None alone leaves this switch; the other cases return, so the code below can rely on
    // settled. A new SettleFailure value needs its own case here, or it would pass for success.
    switch (keyStore.settleKeyPair(use, &settled)) {
    case Settle::None:
        break;
    case Settle::LookupFailed:
    case Settle::KeyPairUnavailable:
        return {AccessError, tr("Could not retrieve private key from keystore")};
    case Settle::PublicKeyUnreadable:
        return {OtherError, tr("Could not read the public key")};
    case Settle::KeyFactsUnreadable:
        return {OtherError, tr("Could not read the properties of the private key")};
    case Settle::PrivateKeyUnusable:
        return {OtherError, tr("Could not create RSA decryption cipher")};
    case Settle::ProtectionDiffers:
        return {OtherError,
                tr("The entry was made with another key protection; delete it before "
                   "writing it with this one")};
    case Settle::RemovalFailed:
        return {OtherError, tr("Could not remove private key from keystore")};
    case Settle::GeneratorUnavailable:
        return {OtherError, tr("Could not create private key generator")};
    case Settle::InitializationFailed:
        // Without options, a write keeps the message it always gave.
        if (!protectionAsked)
            return {OtherError, tr("Could not generate new private key")};
        return {OtherError, tr("Could not initialize private key generator")};
    case Settle::GenerationFailed:
        return {OtherError, tr("Could not generate new private key")};
    case Settle::NoSecureLockScreen:
        // The keystore refuses a key for every use that takes a biometric only in the same
        // way when no biometric is enrolled.
        if (write.protection.testFlag(RequireUserAuthentication) && write.validitySeconds == 0
            && write.authenticators == StrongBiometric) {
            return {OtherError,
                    tr("Could not generate new private key: authentication for every use with a "
                       "biometric needs an enrolled biometric and a secure lock screen on the device")};
        }
        return {OtherError,
                tr("Could not generate new private key: user authentication needs a secure lock "
                   "screen on the device")};
    }

    // A protected write hands over a record even when the key pair was kept, which also replaces a
    // pending mark left by readSettings().
    if (protectionAsked) {
        KeyPairRecord made = settled.made;
        // The public key's name ties the record to this very key pair, so a later write can tell
        // when the alias holds another one.
        made.keyPair = settled.publicKeyName;
        encrypted->keyPairRecord = made.toString();
        encrypted->level = settled.facts.level;
    } else if (settled.creation.made && !write.keyPairRecord.isNull()) {
        // A key pair made without options needs no record.
        encrypted->keyPairRecord = QString();
    }

    const PublicKey &publicKey = settled.publicKey;
    const KeyStore::PrivateKeyEntry &keyPair = settled.keyPair;
    using Failure = RecordCipher::EncryptionFailure;
    // The data may be longer than RSA could take: a 2048-bit key handles less than 256 bytes at
    // once, but here it wraps only the 32-byte AES key.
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
    // Set last, so a failed encryption leaves the record empty.
    encrypted->record = result.record;
    return {};
}

} // namespace Credvault
