// SPDX-License-Identifier: BSD-3-Clause
#include "bridgetestsupport.h"

#include "keygenparameterspec.h"
#include "keypairgenerator.h"

#include <QJniEnvironment>

using namespace Credvault;

namespace BridgeTestSupport {

// Supplies what the bridge tests share: a Java probe to point wrappers at, a check for leftover
// exceptions, a byte pattern and a real key entry. The probe helpers talk to Java directly through
// QJniObject. The key entry is instead built with the wrappers themselves, and a step found to
// have failed ends the work with an empty entry.
QJniObject newProbe()
{
    return QJniObject("org/credvault/jnitest/BridgeProbe");
}

void makeProbeFail(const QJniObject &probe, const QString &message)
{
    const QJniObject text = QJniObject::fromString(message);
    probe.callMethod<void>("failWith", "(Ljava/lang/String;)V", text.object());
}

int probeCalls(const QJniObject &probe)
{
    return probe.callMethod<jint>("calls", "()I");
}

bool exceptionPending()
{
    QJniEnvironment env;
    return env->ExceptionCheck();
}

QByteArray allByteValues()
{
    QByteArray values(256, Qt::Uninitialized);
    // The cast keeps the bit pattern, so 255 is stored as 0xFF even where char is signed.
    for (int i = 0; i < values.size(); ++i)
        values[i] = static_cast<char>(i);
    return values;
}

java::security::KeyStore::PrivateKeyEntry generateRsaEntry(const QString &alias)
{
    using android::security::keystore::KeyGenParameterSpec;
    // KeyProperties.PURPOSE_ENCRYPT (1) | PURPOSE_DECRYPT (2).
    const int encryptAndDecrypt = 3;
    const KeyGenParameterSpec parameters = KeyGenParameterSpec::Builder(alias, encryptAndDecrypt)
                                               .setEncryptionPadding(QStringLiteral("PKCS1Padding"))
                                               .setKeySize(2048)
                                               .build();
    const auto generator = java::security::KeyPairGenerator::getInstance(QStringLiteral("RSA"),
                                                                         QStringLiteral("AndroidKeyStore"));
    if (!generator.initialize(parameters) || !generator.generateKeyPair().isValid())
        return {};
    // A Java KeyStore throws on access until it has been loaded, so load comes before getEntry.
    const auto keyStore = java::security::KeyStore::getInstance(QStringLiteral("AndroidKeyStore"));
    if (!keyStore.load(java::security::KeyStore::LoadStoreParameter(nullptr)))
        return {};
    return java::security::KeyStore::PrivateKeyEntry(
        keyStore.getEntry(alias, java::security::KeyStore::ProtectionParameter(nullptr)));
}

} // namespace BridgeTestSupport
