// SPDX-License-Identifier: BSD-3-Clause
#include "writepasswordjobprivate.h"

#include "androidkeystore.h"
#include "entryrecord.h"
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
} // namespace

WritePasswordJobPrivate::WritePasswordJobPrivate(const QString &service, WritePasswordJob *q)
    : JobPrivate(service, q)
{ }

void WritePasswordJobPrivate::scheduledStart()
{
    // The run's store and lock are gone before the job finishes: callers may
    // start the next job on the same settings from their slots.
    finish(run());
}

JobPrivate::Result WritePasswordJobPrivate::run()
{
    const QString refusal = PlainTextStore::nameRefusal(q->service(), q->settings(), q->key());
    if (!refusal.isNull())
        return {OtherError, refusal};
    PlainTextStore store(q->service(), q->settings());
    if (!store.lockAgainstOtherProcesses())
        return {store.error(), store.errorString()};

    const KeyStore keyStore = openAndroidKeyStore();
    if (!keyStore.isValid()) {
        return {AccessError, tr("Could not open keystore")};
    }

    const QString alias = makeAlias(q->service(), q->key());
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

    store.write(q->key(), EntryRecord::pack(wrappedKey, iv, encryptedData), mode);
    return {store.error(), store.errorString()};
}

} // namespace Credvault
