// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_JAVA_SECURITY_KEYPAIR_H
#define CREDVAULT_JAVA_SECURITY_KEYPAIR_H

#include "object.h"

namespace Credvault::java::security {

// The pair that KeyPairGenerator::generateKeyPair() returns.
class CREDVAULT_EXPORT KeyPair : public java::lang::Object
{
public:
    KeyPair() = default;
    KeyPair(const QJniObject &object)
        : java::lang::Object(object)
    { }
    KeyPair(jobject object)
        : java::lang::Object(object)
    { }
};

} // namespace Credvault::java::security

#endif
