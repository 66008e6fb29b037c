// SPDX-License-Identifier: BSD-3-Clause
#include "readpasswordjobprivate.h"

#include "androidkeystore.h"
#include "entryrecord.h"
#include "jobrun.h"
#include "keystorealias.h"
#include "plaintextstore.h"

#include "bytearrayinputstream.h"
#include "cipher.h"
#include "cipherinputstream.h"
#include "gcmparameterspec.h"
#include "keystore.h"
#include "privatekey.h"
#include "secretkeyspec.h"

namespace Credvault {

using java::io::ByteArrayInputStream;
using java::security::KeyStore;
using javax::crypto::Cipher;
using javax::crypto::CipherInputStream;
using javax::crypto::GCMParameterSpec;
using javax::crypto::SecretKeySpec;

namespace {

// An RSA cipher ready to decrypt with the entry's private key; invalid when it
// cannot be had. The private key is asked for only once the cipher exists.
Cipher rsaDecryptionCipher(const KeyStore::PrivateKeyEntry &entry)
{
    const Cipher cipher = Cipher::getInstance(QStringLiteral("RSA/ECB/PKCS1Padding"));
    if (!cipher.isValid() || !cipher.init(Cipher::DECRYPT_MODE, entry.getPrivateKey()))
        return Cipher();
    return cipher;
}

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
    const KeyStore keyStore = openAndroidKeyStore();
    if (!keyStore.isValid()) {
        return {AccessError, tr("Could not open keystore")};
    }

    const KeyStore::PrivateKeyEntry entry(keyStore.getEntry(alias, KeyStore::ProtectionParameter(nullptr)));
    if (!entry.isValid()) {
        return {AccessError, tr("Could not retrieve private key from keystore")};
    }

    QString errorText;
    QByteArray plainData;
    EntryRecord record;
    switch (EntryRecord::split(stored, &record)) {
    case EntryRecord::TooShort:
        return {OtherError, tr("Encrypted data is too short")};

    case EntryRecord::CurrentLayout: {
        const Cipher rsaCipher = rsaDecryptionCipher(entry);
        if (!rsaCipher.isValid()) {
            return {OtherError, tr("Could not create RSA decryption cipher")};
        }
        QByteArray aesKey;
        if (!rsaCipher.doFinal(record.wrappedKey, aesKey, &errorText)) {
            return {OtherError, tr("Could not decrypt AES key: %1").arg(errorText)};
        }

        const SecretKeySpec keySpec(aesKey, QStringLiteral("AES"));
        const GCMParameterSpec gcmParameters(EntryRecord::tagSize * 8, record.iv);
        const Cipher aesCipher = Cipher::getInstance(QStringLiteral("AES/GCM/NoPadding"));
        if (!aesCipher.isValid() || !aesCipher.init(Cipher::DECRYPT_MODE, keySpec, gcmParameters)) {
            return {OtherError, tr("Could not create AES decryption cipher")};
        }
        if (!aesCipher.doFinal(record.encryptedData, plainData, &errorText)) {
            return {OtherError, tr("Could not decrypt data: %1").arg(errorText)};
        }
        break;
    }

    case EntryRecord::OlderLayout: {
        const Cipher rsaCipher = rsaDecryptionCipher(entry);
        if (!rsaCipher.isValid()) {
            return {OtherError, tr("Could not create decryption cipher")};
        }
        // The decrypting stream keeps its source alive on the Java side.
        const CipherInputStream decrypting(ByteArrayInputStream(stored), rsaCipher);
        if (!decrypting.readAll(plainData, &errorText)) {
            return {OtherError, tr("Could not decrypt data: %1").arg(errorText)};
        }
        break;
    }
    }

    *data = plainData;
    return {};
}

} // namespace Credvault
