// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_JAVA_SECURITY_KEYPAIRGENERATOR_H
#define CREDVAULT_JAVA_SECURITY_KEYPAIRGENERATOR_H

#include "algorithmparameterspec.h"
#include "keypair.h"
#include "object.h"

namespace Credvault::java::security {

// A java.security.KeyPairGenerator.
class CREDVAULT_EXPORT KeyPairGenerator : public java::lang::Object
{
public:
    using java::lang::Object::Object;

    static KeyPairGenerator getInstance(const QString &algorithm, const QString &provider);

    bool initialize(const spec::AlgorithmParameterSpec &parameters) const;
    // On failure, kind, when given, says which exception the generation threw.
    KeyPair generateKeyPair(ExceptionKind *kind = nullptr) const;
};

} // namespace Credvault::java::security

#endif
