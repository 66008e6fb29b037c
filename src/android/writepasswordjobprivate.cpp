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
    const KeyStore keyStore = openAndroidKeyStore();
    if (!keyStore.isValid()) {
        q->emitFinishedWithError(AccessError, tr("Could not open keystore"));
        return;
    }

    const QString alias = makeAlias(q->service(), q->key());
    bool aliasLookedUp = false;
    const bool aliasExists = keyStore.containsAlias(alias, &aliasLookedUp);
    if (!aliasLookedUp) {
        // Making a key pair now could replace an existing one, and with it
        // every record that it protects.
        q->emitFinishedWithError(AccessError, tr("Could not retrieve private key from keystore"));
        return;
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
            q->emitFinishedWithError(OtherError, tr("Could not create private key generator"));
            return;
        }
        generator.initialize(parameters);
        if (!generator.generateKeyPair().isValid()) {
            q->emitFinishedWithError(OtherError, tr("Could not generate new private key"));
            return;
        }
    }

    const KeyStore::PrivateKeyEntry entry(keyStore.getEntry(alias, KeyStore::ProtectionParameter(nullptr)));
    if (!entry.isValid()) {
        q->emitFinishedWithError(AccessError, tr("Could not retrieve private key from keystore"));
        return;
    }
    const PublicKey publicKey = entry.getCertificate().getPublicKey();

    const SecureRandom random;
    QByteArray aesKey(EntryRecord::aesKeySize, '\0');
    if (!random.isValid() || !random.nextBytes(aesKey)) {
        q->emitFinishedWithError(OtherError, tr("Could not generate AES key"));
        return;
    }
    QByteArray iv(EntryRecord::ivSize, '\0');
    if (!random.nextBytes(iv)) {
        q->emitFinishedWithError(OtherError, tr("Could not generate IV"));
        return;
    }

    const SecretKeySpec keySpec(aesKey, QStringLiteral("AES"));
    const GCMParameterSpec gcmParameters(gcmTagBits, iv);
    const Cipher aesCipher = Cipher::getInstance(QStringLiteral("AES/GCM/NoPadding"));
    // Without the parameters, the cipher would encrypt with an IV of its own
    // choosing, which the record does not hold: it could never be read again.
    if (!aesCipher.isValid() || !gcmParameters.isValid()
        || !aesCipher.init(Cipher::ENCRYPT_MODE, keySpec, gcmParameters)) {
        q->emitFinishedWithError(OtherError, tr("Could not create AES encryption cipher"));
        return;
    }
    QString errorText;
    QByteArray encryptedData;
    if (!aesCipher.doFinal(data, encryptedData, &errorText)) {
        q->emitFinishedWithError(OtherError, tr("Could not encrypt data: %1").arg(errorText));
        return;
    }

    const Cipher rsaCipher = Cipher::getInstance(QStringLiteral("RSA/ECB/PKCS1Padding"));
    if (!rsaCipher.isValid() || !rsaCipher.init(Cipher::ENCRYPT_MODE, publicKey)) {
        q->emitFinishedWithError(OtherError, tr("Could not create RSA encryption cipher"));
        return;
    }
    QByteArray wrappedKey;
    if (!rsaCipher.doFinal(aesKey, wrappedKey, &errorText)) {
        q->emitFinishedWithError(OtherError, tr("Could not encrypt AES key: %1").arg(errorText));
        return;
    }

    PlainTextStore store(q->service(), q->settings());
    store.write(q->key(), EntryRecord::pack(wrappedKey, iv, encryptedData), mode);
    if (store.error() != NoError)
        q->emitFinishedWithError(store.error(), store.errorString());
    else
        q->emitFinished();
}

} // namespace Credvault
