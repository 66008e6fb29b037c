// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_JAVA_SECURITY_KEYPAIR_H
#define CREDVAULT_JAVA_SECURITY_KEYPAIR_H

#include "object.h"

namespace Credvault::java::security {

// The pair that KeyPairGenerator::generateKeyPair() returns.
class CREDVAULT_EXPORT KeyPair : public java::lang::Object
{
public:
    using java::lang::Object::Object;
};

} // namespace Credvault::java::security

#endif
