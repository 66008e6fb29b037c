// SPDX-License-Identifier: BSD-3-Clause
#include "entrykeystore.h"

#include "recordcipher.h"

#include "keygenparameterspec.h"
#include "keypairgenerator.h"

namespace Credvault {

using android::security::keystore::KeyGenParameterSpec;
using java::security::KeyPairGenerator;
using java::security::KeyStore;

namespace {

QString androidKeyStore()
{
    return QStringLiteral("AndroidKeyStore");
}
// The platform's KeyProperties.PURPOSE_ENCRYPT | KeyProperties.PURPOSE_DECRYPT.
constexpr int encryptAndDecryptPurposes = 1 | 2;

} // namespace

bool EntryKeyStore::open()
{
    const KeyStore keyStore = KeyStore::getInstance(androidKeyStore());
    if (!keyStore.isValid() || !keyStore.load(KeyStore::LoadStoreParameter(nullptr)))
        return false;
    m_keyStore = keyStore;
    return true;
}

bool EntryKeyStore::isOpen() const
{
    return m_keyStore.isValid();
}

bool EntryKeyStore::contains(const QString &alias, bool *answered) const
{
    return m_keyStore.containsAlias(alias, answered);
}

EntryKeyStore::KeyPairCreation EntryKeyStore::makeKeyPairWhenMissing(const QString &alias) const
{
    bool answered = false;
    const bool exists = m_keyStore.containsAlias(alias, &answered);
    // Making a key pair now could replace an existing one, and with it every
    // record that it protects.
    if (!answered)
        return KeyPairCreation::LookupFailed;
    if (exists)
        return KeyPairCreation::Ready;

    const KeyGenParameterSpec parameters = KeyGenParameterSpec::Builder(alias, encryptAndDecryptPurposes)
                                               .setEncryptionPadding(RecordCipher::keyPairEncryptionPadding())
                                               .setKeySize(RecordCipher::keyPairSize)
                                               .build();
    const KeyPairGenerator generator =
        KeyPairGenerator::getInstance(RecordCipher::keyPairAlgorithm(), androidKeyStore());
    if (!generator.isValid())
        return KeyPairCreation::GeneratorUnavailable;
    generator.initialize(parameters);
    if (!generator.generateKeyPair().isValid())
        return KeyPairCreation::GenerationFailed;
    return KeyPairCreation::Ready;
}

KeyStore::PrivateKeyEntry EntryKeyStore::keyPair(const QString &alias) const
{
    return KeyStore::PrivateKeyEntry(m_keyStore.getEntry(alias, KeyStore::ProtectionParameter(nullptr)));
}

bool EntryKeyStore::removeKeyPair(const QString &alias) const
{
    return m_keyStore.deleteEntry(alias);
}

} // namespace Credvault
