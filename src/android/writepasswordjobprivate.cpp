// SPDX-License-Identifier: BSD-3-Clause
#include "writepasswordjobprivate.h"

#include "androidkeystore.h"
#include "entryrecord.h"
#include "jobrun.h"
#include "keystorealias.h"
#include "plaintextstore.h"

#include "certificate.h"
#include "cipher.h"
#include "gcmparameterspec.h"
#include "keygenparameterspec.h"
#include "keypairgenerator.h"
#include "keystore.h"
#include "publickey.h"
#include "secretkeyspec.h"
#include "securerandom.h"

namespace Credvault {

using android::security::keystore::KeyGenParameterSpec;
using java::security::KeyPairGenerator;
using java::security::KeyStore;
using java::security::PublicKey;
using java::security::SecureRandom;
using javax::crypto::Cipher;
using javax::crypto::GCMParameterSpec;
using javax::crypto::SecretKeySpec;

namespace {
// The platform's KeyProperties.PURPOSE_ENCRYPT | KeyProperties.PURPOSE_DECRYPT.
constexpr int encryptAndDecryptPurposes = 1 | 2;
constexpr int rsaKeySize = 2048;
constexpr int gcmTagBits = EntryRecord::tagSize * 8;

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
    const KeyStore keyStore = openAndroidKeyStore();
    if (!keyStore.isValid()) {
        return {AccessError, tr("Could not open keystore")};
    }

    bool aliasLookedUp = false;
    const bool aliasExists = keyStore.containsAlias(alias, &aliasLookedUp);
    if (!aliasLookedUp) {
        // Making a key pair now could replace an existing one, and with it
        // every record that it protects.
        return {AccessError, tr("Could not retrieve private key from keystore")};
    }
    if (!aliasExists) {
        // A key pair, once made, is kept even if a later step fails: the next
        // write of the entry reuses it.
        const KeyGenParameterSpec parameters = KeyGenParameterSpec::Builder(alias, encryptAndDecryptPurposes)
                                                   .setEncryptionPadding(QStringLiteral("PKCS1Padding"))
                                                   .setKeySize(rsaKeySize)
                                                   .build();
        const KeyPairGenerator generator =
            KeyPairGenerator::getInstance(QStringLiteral("RSA"), QStringLiteral("AndroidKeyStore"));
        if (!generator.isValid()) {
            return {OtherError, tr("Could not create private key generator")};
        }
        generator.initialize(parameters);
        if (!generator.generateKeyPair().isValid()) {
            return {OtherError, tr("Could not generate new private key")};
        }
    }

    const KeyStore::PrivateKeyEntry entry(keyStore.getEntry(alias, KeyStore::ProtectionParameter(nullptr)));
    if (!entry.isValid()) {
        return {AccessError, tr("Could not retrieve private key from keystore")};
    }
    const PublicKey publicKey = entry.getCertificate().getPublicKey();

    const SecureRandom random;
    QByteArray aesKey(EntryRecord::aesKeySize, '\0');
    if (!random.isValid() || !random.nextBytes(aesKey)) {
        return {OtherError, tr("Could not generate AES key")};
    }
    QByteArray iv(EntryRecord::ivSize, '\0');
    if (!random.nextBytes(iv)) {
        return {OtherError, tr("Could not generate IV")};
    }

    const SecretKeySpec keySpec(aesKey, QStringLiteral("AES"));
    const GCMParameterSpec gcmParameters(gcmTagBits, iv);
    const Cipher aesCipher = Cipher::getInstance(QStringLiteral("AES/GCM/NoPadding"));
    // Without the parameters, the cipher would encrypt with an IV of its own
    // choosing, which the record does not hold: it could never be read again.
    if (!aesCipher.isValid() || !gcmParameters.isValid()
        || !aesCipher.init(Cipher::ENCRYPT_MODE, keySpec, gcmParameters)) {
        return {OtherError, tr("Could not create AES encryption cipher")};
    }
    QString errorText;
    QByteArray encryptedData;
    if (!aesCipher.doFinal(data, encryptedData, &errorText)) {
        return {OtherError, tr("Could not encrypt data: %1").arg(errorText)};
    }

    const Cipher rsaCipher = Cipher::getInstance(QStringLiteral("RSA/ECB/PKCS1Padding"));
    if (!rsaCipher.isValid() || !rsaCipher.init(Cipher::ENCRYPT_MODE, publicKey)) {
        return {OtherError, tr("Could not create RSA encryption cipher")};
    }
    QByteArray wrappedKey;
    if (!rsaCipher.doFinal(aesKey, wrappedKey, &errorText)) {
        return {OtherError, tr("Could not encrypt AES key: %1").arg(errorText)};
    }

    *record = EntryRecord::pack(wrappedKey, iv, encryptedData);
    return {};
}

} // namespace Credvault
