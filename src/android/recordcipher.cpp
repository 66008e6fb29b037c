// SPDX-License-Identifier: BSD-3-Clause
#include "recordcipher.h"

#include "entryrecord.h"

#include "bytearrayinputstream.h"
#include "certificate.h"
#include "cipher.h"
#include "cipherinputstream.h"
#include "gcmparameterspec.h"
#include "privatekey.h"
#include "publickey.h"
#include "secretkeyspec.h"
#include "securerandom.h"

namespace Credvault {

using java::io::ByteArrayInputStream;
using java::security::KeyStore;
using java::security::PrivateKey;
using java::security::PublicKey;
using java::security::SecureRandom;
using javax::crypto::Cipher;
using javax::crypto::CipherInputStream;
using javax::crypto::GCMParameterSpec;
using javax::crypto::SecretKeySpec;

namespace {

// Encrypts and decrypts the stored form of an entry. Data is encrypted with a fresh AES key in GCM
// mode, that key is wrapped with the entry's RSA public key, and the wrapped key, IV and
// ciphertext are packed into one record. Decryption runs in two stages, so that a prompt can come
// between them: the first readies an RSA cipher with the private key, the second uses it on the
// record. Records of an older layout are decrypted with the RSA cipher directly. Each failing step
// has its own failure value.
constexpr int gcmTagBits = EntryRecord::tagSize * 8;

QString rsaTransformation()
{
    return QStringLiteral("RSA/ECB/PKCS1Padding");
}

// The same transformation serves both directions; data encrypted under one mode or padding cannot
// be decrypted under another.
QString aesTransformation()
{
    return QStringLiteral("AES/GCM/NoPadding");
}

QString aesKeyAlgorithm()
{
    return QStringLiteral("AES");
}

// Readies cipher to decrypt with privateKey; false when it cannot, with the
// keystore's refusal of the key in *refusal.
bool initForDecryption(const Cipher &cipher, const PrivateKey &privateKey,
                       RecordCipher::DecryptionFailure *refusal)
{
    Cipher::ExceptionKind failure = Cipher::ExceptionKind::None;
    if (cipher.init(Cipher::DECRYPT_MODE, privateKey, &failure))
        return true;
    // Other exceptions leave *refusal as the caller set it, so callers must put their general
    // failure there first.
    if (failure == Cipher::ExceptionKind::UserNotAuthenticated)
        *refusal = RecordCipher::DecryptionFailure::UserNotAuthenticated;
    else if (failure == Cipher::ExceptionKind::KeyPermanentlyInvalidated)
        *refusal = RecordCipher::DecryptionFailure::KeyInvalidated;
    return false;
}

// An RSA cipher ready to decrypt with the entry's private key; invalid when it
// cannot be had, with the keystore's refusal of the key in *refusal. The
// private key is asked for only once the cipher exists.
Cipher rsaDecryptionCipher(const KeyStore::PrivateKeyEntry &keyPair, RecordCipher::DecryptionFailure *refusal)
{
    const Cipher cipher = Cipher::getInstance(rsaTransformation());
    if (!cipher.isValid() || !initForDecryption(cipher, keyPair.getPrivateKey(), refusal))
        return Cipher();
    return cipher;
}

} // namespace

QString RecordCipher::keyPairAlgorithm()
{
    return QStringLiteral("RSA");
}

// Must name the padding that rsaTransformation() uses: the Android Keystore refuses operations
// with a padding that the key was not made for.
QString RecordCipher::keyPairEncryptionPadding()
{
    return QStringLiteral("PKCS1Padding");
}

RecordCipher::Encrypted RecordCipher::encrypt(const KeyStore::PrivateKeyEntry &keyPair,
                                              const QByteArray &data)
{
    // Goes through the certificate, so encrypting does not ask for the private key.
    return encrypt(keyPair.getCertificate().getPublicKey(), data);
}

RecordCipher::Encrypted RecordCipher::encrypt(const PublicKey &publicKey, const QByteArray &data)
{
    using Failure = EncryptionFailure;
    const SecureRandom random;
    QByteArray aesKey(EntryRecord::aesKeySize, '\0');
    // The zero bytes only give the buffer its length. A failure must end the encryption here, or
    // the data would be encrypted under a key of zeros.
    if (!random.isValid() || !random.nextBytes(aesKey))
        return {Failure::AesKeyGeneration, {}, {}};
    // A new IV for each call, as GCM must not see the same key and IV twice.
    QByteArray iv(EntryRecord::ivSize, '\0');
    if (!random.nextBytes(iv))
        return {Failure::IvGeneration, {}, {}};

    const SecretKeySpec keySpec(aesKey, aesKeyAlgorithm());
    // Java takes the tag length in bits, hence the constant and not tagSize itself.
    const GCMParameterSpec gcmParameters(gcmTagBits, iv);
    const Cipher aesCipher = Cipher::getInstance(aesTransformation());
    // Without the parameters, the cipher would encrypt with an IV of its own
    // choosing, which the record does not hold: it could never be read again.
    if (!aesCipher.isValid() || !gcmParameters.isValid()
        || !aesCipher.init(Cipher::ENCRYPT_MODE, keySpec, gcmParameters)) {
        return {Failure::AesCipher, {}, {}};
    }
    Encrypted encrypted;
    QByteArray encryptedData;
    if (!aesCipher.doFinal(data, encryptedData, &encrypted.detail)) {
        encrypted.failure = Failure::DataEncryption;
        return encrypted;
    }

    const Cipher rsaCipher = Cipher::getInstance(rsaTransformation());
    // A failure from here on discards the finished ciphertext: without the wrapped key no one
    // could decrypt it.
    if (!rsaCipher.isValid() || !rsaCipher.init(Cipher::ENCRYPT_MODE, publicKey))
        return {Failure::RsaCipher, {}, {}};
    QByteArray wrappedKey;
    if (!rsaCipher.doFinal(aesKey, wrappedKey, &encrypted.detail)) {
        encrypted.failure = Failure::KeyWrap;
        return encrypted;
    }

    // The IV is stored unencrypted beside the data; it is needed for decryption but is not secret.
    encrypted.record = EntryRecord::pack(wrappedKey, iv, encryptedData);
    return encrypted;
}

// Tests the key by initialising a cipher and decrypts nothing. The refusal starts as RsaCipher,
// which is the answer when no cipher could be made or the keystore gave no reason of its own.
RecordCipher::DecryptionFailure RecordCipher::checkPrivateKey(const PrivateKey &privateKey)
{
    DecryptionFailure refusal = DecryptionFailure::RsaCipher;
    const Cipher cipher = Cipher::getInstance(rsaTransformation());
    if (cipher.isValid() && initForDecryption(cipher, privateKey, &refusal))
        return DecryptionFailure::None;
    return refusal;
}

RecordCipher::Decrypted RecordCipher::decrypt(const KeyStore::PrivateKeyEntry &keyPair,
                                              const QByteArray &stored)
{
    // On a failure the stored bytes are not touched further. On success the cipher goes straight
    // into the second stage, with no authentication in between.
    const Prepared prepared = prepareDecryption(keyPair, stored);
    if (prepared.failure != DecryptionFailure::None) {
        Decrypted decrypted;
        decrypted.failure = prepared.failure;
        return decrypted;
    }
    return decrypt(prepared.rsaCipher, stored);
}

RecordCipher::Prepared RecordCipher::prepareDecryption(const KeyStore::PrivateKeyEntry &keyPair,
                                                       const QByteArray &stored)
{
    using Failure = DecryptionFailure;
    Prepared prepared;
    EntryRecord record;
    switch (EntryRecord::split(stored, &record)) {
    case EntryRecord::TooShort:
        prepared.failure = Failure::TooShort;
        return prepared;
    case EntryRecord::CurrentLayout:
        // Preset for the layout, so that a general failure gets the right message. A refusal by
        // the keystore overwrites it below, and a valid cipher clears it: an older record with an
        // invalidated key goes from OlderLayoutCipher to KeyInvalidated.
        prepared.failure = Failure::RsaCipher;
        break;
    case EntryRecord::OlderLayout:
        prepared.failure = Failure::OlderLayoutCipher;
        break;
    }
    prepared.rsaCipher = rsaDecryptionCipher(keyPair, &prepared.failure);
    if (prepared.rsaCipher.isValid())
        prepared.failure = Failure::None;
    return prepared;
}

// Expects a cipher already initialised for decryption with the entry's private key. The record is
// split again, since the cipher alone does not tell the layout.
RecordCipher::Decrypted RecordCipher::decrypt(const Cipher &rsaCipher, const QByteArray &stored)
{
    using Failure = DecryptionFailure;
    Decrypted decrypted;
    EntryRecord record;
    switch (EntryRecord::split(stored, &record)) {
    case EntryRecord::TooShort:
        decrypted.failure = Failure::TooShort;
        return decrypted;

    case EntryRecord::CurrentLayout: {
        QByteArray aesKey;
        // For a key that needs authentication per use, this is the operation that the prompt
        // unlocked. It recovers the AES key; the data itself is then decrypted without the private
        // key.
        if (!rsaCipher.doFinal(record.wrappedKey, aesKey, &decrypted.detail)) {
            decrypted.failure = Failure::KeyUnwrap;
            return decrypted;
        }

        const SecretKeySpec keySpec(aesKey, aesKeyAlgorithm());
        const GCMParameterSpec gcmParameters(gcmTagBits, record.iv);
        const Cipher aesCipher = Cipher::getInstance(aesTransformation());
        if (!aesCipher.isValid() || !aesCipher.init(Cipher::DECRYPT_MODE, keySpec, gcmParameters)) {
            decrypted.failure = Failure::AesCipher;
            return decrypted;
        }
        // GCM checks its tag here, so altered data, a wrong key or a wrong IV make this call fail
        // instead of yielding garbage.
        if (!aesCipher.doFinal(record.encryptedData, decrypted.data, &decrypted.detail)) {
            decrypted.failure = Failure::DataDecryption;
            // Cleared so that no partial output is handed on with a failure.
            decrypted.data.clear();
        }
        return decrypted;
    }

    case EntryRecord::OlderLayout: {
        // The decrypting stream keeps its source alive on the Java side.
        const CipherInputStream decrypting(ByteArrayInputStream(stored), rsaCipher);
        if (!decrypting.readAll(decrypted.data, &decrypted.detail)) {
            decrypted.failure = Failure::DataDecryption;
            decrypted.data.clear();
        }
        return decrypted;
    }
    }
    return decrypted;
}

} // namespace Credvault
