// SPDX-License-Identifier: BSD-3-Clause
#include "writepasswordjobprivate.h"

#include "build.h"
#include "entrykeystore.h"
#include "keystorealias.h"
#include "plaintextstore.h"
#include "recordcipher.h"

namespace Credvault {

using java::security::KeyStore;

namespace {

// Whether an existing key pair has the protection asked for, as far as the
// keystore tells: its user authentication and, for StrongBox, its level. A
// key pair that StrongBox was preferred for may live elsewhere, as the
// device had none.
bool matches(const EntryKeyStore::Protection &asked, const EntryKeyStore::KeyFacts &facts)
{
    const bool authentication = asked.flags.testFlag(RequireUserAuthentication);
    if (facts.userAuthenticationRequired != authentication)
        return false;
    if (authentication && facts.validitySeconds != asked.validitySeconds)
        return false;
    return facts.level != StrongBoxKey || asked.flags.testFlag(PreferStrongBox);
}

struct WriteRun
{
    QString key;
    QString alias;
    QByteArray data;
    JobTypes::Mode mode = JobTypes::Text;
    KeyProtection protection = NoKeyProtection;
    int validitySeconds = 30;
    bool callersSettings = false;
    QByteArray record;
    KeySecurityLevel level = UnknownSecurityLevel;

    JobTypes::Result readSettings(PlainTextStore &) { return {}; }

    JobTypes::Result useKeystore(const WorkContext &)
    {
        return WritePasswordJobPrivate::encryptForEntry(alias, data, protection, validitySeconds, &record,
                                                        &level);
    }

    JobTypes::Result writeSettings(PlainTextStore &store)
    {
        store.write(key, record, mode);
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
    run.alias = makeAlias(service, key);
    run.data = data;
    run.mode = mode;
    run.protection = keyProtection;
    run.validitySeconds = userAuthenticationValidity;
    keySecurityLevel = UnknownSecurityLevel;
    runEntryJob(key, std::move(run), [this](const WriteRun &done, const Result &result) {
        keySecurityLevel = result.error == NoError ? done.level : UnknownSecurityLevel;
    });
}

JobPrivate::Result WritePasswordJobPrivate::encryptForEntry(const QString &alias, const QByteArray &data,
                                                            KeyProtection protection, int validitySeconds,
                                                            QByteArray *record, KeySecurityLevel *level)
{
    EntryKeyStore keyStore;
    if (!keyStore.open())
        return {AccessError, tr("Could not open keystore")};
    const bool protectionAsked = protection != NoKeyProtection;
    EntryKeyStore::Protection asked;
    asked.flags = protection;
    asked.validitySeconds = validitySeconds;
    // Without protection, the job asks the platform nothing it did not ask before.
    if (protectionAsked)
        asked.apiLevel = android::os::Build::VERSION::SDK_INT();
    EntryKeyStore::Creation creation;
    switch (keyStore.makeKeyPairWhenMissing(alias, asked, &creation)) {
    case EntryKeyStore::KeyPairCreation::Ready:
        break;
    case EntryKeyStore::KeyPairCreation::LookupFailed:
        return {AccessError, tr("Could not retrieve private key from keystore")};
    case EntryKeyStore::KeyPairCreation::GeneratorUnavailable:
        return {OtherError, tr("Could not create private key generator")};
    case EntryKeyStore::KeyPairCreation::GenerationFailed:
        return {OtherError, tr("Could not generate new private key")};
    case EntryKeyStore::KeyPairCreation::NoSecureLockScreen:
        return {OtherError,
                tr("Could not generate new private key: user authentication needs a secure lock "
                   "screen on the device")};
    }
    const KeyStore::PrivateKeyEntry keyPair = keyStore.keyPair(alias);
    if (!keyPair.isValid())
        return {AccessError, tr("Could not retrieve private key from keystore")};

    if (protectionAsked) {
        EntryKeyStore::KeyFacts facts;
        if (!EntryKeyStore::readKeyFacts(keyPair, !creation.made, asked.apiLevel, creation.inStrongBox,
                                         &facts))
            return {OtherError, tr("Could not read the properties of the private key")};
        // A new key pair would make the stored record unreadable if the rest
        // of the write failed: the entry keeps the protection it was made with.
        if (!creation.made && !matches(asked, facts))
            return {OtherError,
                    tr("The entry was made with another key protection; delete it before "
                       "writing it with this one")};
        *level = facts.level;
    }

    using Failure = RecordCipher::EncryptionFailure;
    const RecordCipher::Encrypted encrypted = RecordCipher::encrypt(keyPair, data);
    switch (encrypted.failure) {
    case Failure::None:
        break;
    case Failure::AesKeyGeneration:
        return {OtherError, tr("Could not generate AES key")};
    case Failure::IvGeneration:
        return {OtherError, tr("Could not generate IV")};
    case Failure::AesCipher:
        return {OtherError, tr("Could not create AES encryption cipher")};
    case Failure::DataEncryption:
        return {OtherError, tr("Could not encrypt data: %1").arg(encrypted.detail)};
    case Failure::RsaCipher:
        return {OtherError, tr("Could not create RSA encryption cipher")};
    case Failure::KeyWrap:
        return {OtherError, tr("Could not encrypt AES key: %1").arg(encrypted.detail)};
    }
    *record = encrypted.record;
    return {};
}

} // namespace Credvault
