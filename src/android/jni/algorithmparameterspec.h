// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_JAVA_SECURITY_SPEC_ALGORITHMPARAMETERSPEC_H
#define CREDVAULT_JAVA_SECURITY_SPEC_ALGORITHMPARAMETERSPEC_H

#include "object.h"

namespace Credvault::java::security::spec {

// Any java.security.spec.AlgorithmParameterSpec.
class CREDVAULT_EXPORT AlgorithmParameterSpec : public java::lang::Object
{
public:
    using java::lang::Object::Object;
};

} // namespace Credvault::java::security::spec

#endif
