// SPDX-License-Identifier: BSD-3-Clause
#include "writepasswordjobprivate.h"

#include "entrykeystore.h"
#include "jobrun.h"
#include "keystorealias.h"
#include "plaintextstore.h"
#include "recordcipher.h"

namespace Credvault {

using java::security::KeyStore;

namespace {

struct WriteRun : JobRun
{
    using JobRun::JobRun;
    QString alias;
    QByteArray data;
    JobPrivate::Mode mode = JobPrivate::Text;
    QByteArray record;
};
} // namespace

WritePasswordJobPrivate::WritePasswordJobPrivate(const QString &service, WritePasswordJob *q)
    : JobPrivate(service, q)
{ }

void WritePasswordJobPrivate::scheduledStart()
{
    const QString refusal = PlainTextStore::nameRefusal(service, settings, key);
    if (!refusal.isNull()) {
        finish({OtherError, refusal});
        return;
    }
    auto run = std::make_shared<WriteRun>(*this);
    run->alias = makeAlias(service, key);
    run->data = data;
    run->mode = mode;
    WriteRun *const r = run.get();
    runSteps(
        run, [r] { return r->openStore(); }, [r] { return encryptForEntry(r->alias, r->data, &r->record); },
        [r] {
            const Result gone = r->checkStore();
            if (gone.error != NoError)
                return gone;
            r->store->write(r->key, r->record, r->mode);
            return Result {r->store->error(), r->store->errorString()};
        });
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
