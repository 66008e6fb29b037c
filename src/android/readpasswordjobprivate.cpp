// SPDX-License-Identifier: BSD-3-Clause
#include "readpasswordjobprivate.h"

#include "entrykeystore.h"
#include "jobrun.h"
#include "keystorealias.h"
#include "plaintextstore.h"
#include "recordcipher.h"

namespace Credvault {

using java::security::KeyStore;

namespace {

struct ReadRun : JobRun
{
    using JobRun::JobRun;
    QByteArray stored;
    JobPrivate::Mode mode = JobPrivate::Text;
    QByteArray data;
};

} // namespace

ReadPasswordJobPrivate::ReadPasswordJobPrivate(const QString &service, ReadPasswordJob *q)
    : JobPrivate(service, q)
{ }

void ReadPasswordJobPrivate::scheduledStart()
{
    const QString refusal = PlainTextStore::nameRefusal(service, settings, key);
    if (!refusal.isNull()) {
        finish({OtherError, refusal});
        return;
    }
    auto run = std::make_shared<ReadRun>(*this);
    ReadRun *const r = run.get();
    runSteps(
        run, [r] { return lookUp(*r); },
        [r, alias = makeAlias(service, key)] { return decryptEntry(alias, r->stored, &r->data); },
        [] { return Result(); },
        [this, r] {
            mode = r->mode;
            data = r->data;
        });
}

JobPrivate::Result ReadPasswordJobPrivate::lookUp(JobRun &run)
{
    auto &r = static_cast<ReadRun &>(run);
    const Result opened = r.openStore();
    if (opened.error != NoError)
        return opened;
    if (!r.store->contains(r.key)) {
        // Settings that could not be read may still hold the entry.
        if (!r.store->checkReadable())
            return {r.store->error(), r.store->errorString()};
        return {EntryNotFound, tr("Entry not found")};
    }
    r.stored = r.store->readData(r.key);
    r.mode = r.store->readMode(r.key);
    return {};
}

JobPrivate::Result ReadPasswordJobPrivate::decryptEntry(const QString &alias, const QByteArray &stored,
                                                        QByteArray *data)
{
    EntryKeyStore keyStore;
    if (!keyStore.open())
        return {AccessError, tr("Could not open keystore")};
    const KeyStore::PrivateKeyEntry keyPair = keyStore.keyPair(alias);
    if (!keyPair.isValid())
        return {AccessError, tr("Could not retrieve private key from keystore")};

    using Failure = RecordCipher::DecryptionFailure;
    const RecordCipher::Decrypted decrypted = RecordCipher::decrypt(keyPair, stored);
    switch (decrypted.failure) {
    case Failure::None:
        break;
    case Failure::TooShort:
        return {OtherError, tr("Encrypted data is too short")};
    case Failure::RsaCipher:
        return {OtherError, tr("Could not create RSA decryption cipher")};
    case Failure::KeyUnwrap:
        return {OtherError, tr("Could not decrypt AES key: %1").arg(decrypted.detail)};
    case Failure::AesCipher:
        return {OtherError, tr("Could not create AES decryption cipher")};
    case Failure::DataDecryption:
        return {OtherError, tr("Could not decrypt data: %1").arg(decrypted.detail)};
    case Failure::OlderLayoutCipher:
        return {OtherError, tr("Could not create decryption cipher")};
    }
    *data = decrypted.data;
    return {};
}

} // namespace Credvault
