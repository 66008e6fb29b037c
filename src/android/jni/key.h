// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_JAVA_SECURITY_KEY_H
#define CREDVAULT_JAVA_SECURITY_KEY_H

#include "object.h"

namespace Credvault::java::security {

// Any java.security.Key; what Cipher::init takes.
class CREDVAULT_EXPORT Key : public java::lang::Object
{
public:
    using java::lang::Object::Object;
};

} // namespace Credvault::java::security

#endif
