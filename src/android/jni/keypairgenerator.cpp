// SPDX-License-Identifier: BSD-3-Clause
#include "keypairgenerator.h"

#include "javamethod.h"

namespace Credvault::java::security {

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

KeyPair KeyPairGenerator::generateKeyPair() const
{
    if (!isValid())
        return {};
    return checkedResult<KeyPair>(callObjectMethod("generateKeyPair", "()Ljava/security/KeyPair;"));
}

} // namespace Credvault::java::security
