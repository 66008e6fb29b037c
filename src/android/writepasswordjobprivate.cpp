// SPDX-License-Identifier: BSD-3-Clause
#include "writepasswordjobprivate.h"

#include "entrykeystore.h"
#include "keystorealias.h"
#include "plaintextstore.h"
#include "recordcipher.h"

namespace Credvault {

using java::security::KeyStore;

namespace {

struct WriteRun
{
    QString key;
    QString alias;
    QByteArray data;
    JobTypes::Mode mode = JobTypes::Text;
    bool callersSettings = false;
    QByteArray record;

    JobTypes::Result readSettings(PlainTextStore &) { return {}; }

    JobTypes::Result useKeystore(const WorkContext &)
    {
        return WritePasswordJobPrivate::encryptForEntry(alias, data, &record);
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
    runEntryJob(key, std::move(run), [](const WriteRun &, const Result &) {});
}

JobPrivate::Result WritePasswordJobPrivate::encryptForEntry(const QString &alias, const QByteArray &data,
                                                            QByteArray *record)
{
    EntryKeyStore keyStore;
    if (!keyStore.open())
        return {AccessError, tr("Could not open keystore")};
    switch (keyStore.makeKeyPairWhenMissing(alias)) {
    case EntryKeyStore::KeyPairCreation::Ready:
        break;
    case EntryKeyStore::KeyPairCreation::LookupFailed:
        return {AccessError, tr("Could not retrieve private key from keystore")};
    case EntryKeyStore::KeyPairCreation::GeneratorUnavailable:
        return {OtherError, tr("Could not create private key generator")};
    case EntryKeyStore::KeyPairCreation::GenerationFailed:
        return {OtherError, tr("Could not generate new private key")};
    }
    const KeyStore::PrivateKeyEntry keyPair = keyStore.keyPair(alias);
    if (!keyPair.isValid())
        return {AccessError, tr("Could not retrieve private key from keystore")};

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
