// SPDX-License-Identifier: BSD-3-Clause
#include "keypairgenerator.h"

#include "javamethod.h"

namespace Credvault::java::security {

// Wraps the steps of making a Java key pair: getInstance() finds the generator for an algorithm
// and provider, initialize() gives it its parameters, and generateKeyPair() runs it. A failed step
// yields an invalid handle or false with no exception left pending, and the later steps return at
// once on an invalid handle.
KeyPairGenerator KeyPairGenerator::getInstance(const QString &algorithm, const QString &provider)
{
    const QJniObject algorithmName = QJniObject::fromString(algorithm);
    const QJniObject providerName = QJniObject::fromString(provider);
    return checkedResult<KeyPairGenerator>(QJniObject::callStaticObjectMethod(
        "java/security/KeyPairGenerator", "getInstance",
        "(Ljava/lang/String;Ljava/lang/String;)Ljava/security/KeyPairGenerator;", algorithmName.object(),
        providerName.object()));
}

bool KeyPairGenerator::initialize(const spec::AlgorithmParameterSpec &parameters) const
{
    if (!isValid())
        return false;
    QJniEnvironment env;
    JavaMethod(env, *this, "initialize", "(Ljava/security/spec/AlgorithmParameterSpec;)V")
        .callVoid(parameters.object());
    return handleExceptions();
}

KeyPair KeyPairGenerator::generateKeyPair(ExceptionKind *kind) const
{
    // Returns before kind is written, so the caller's variable keeps whatever value it had.
    if (!isValid())
        return {};
    // Through JNIEnv, so that the exception is still there to be told apart.
    QJniEnvironment env;
    jobject pair = JavaMethod(env, *this, "generateKeyPair", "()Ljava/security/KeyPair;").callObject();
    if (!handleExceptions(kind)) {
        // The raw local reference has no owner on this path, so it is released by hand.
        env->DeleteLocalRef(pair);
        return {};
    }
    // fromLocalRef() takes over the local reference and frees it, so pair must not be deleted here
    // as well.
    return KeyPair(QJniObject::fromLocalRef(pair));
}

} // namespace Credvault::java::security
