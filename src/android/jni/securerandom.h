// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_JAVA_SECURITY_SECURERANDOM_H
#define CREDVAULT_JAVA_SECURITY_SECURERANDOM_H

#include "object.h"

#include <QByteArray>

namespace Credvault::java::security {

// A java.security.SecureRandom.
class CREDVAULT_EXPORT SecureRandom : public java::lang::Object
{
public:
    // A new random source; invalid when Java could not make one.
    SecureRandom();
    using java::lang::Object::Object;

    // Replaces every byte of bytes with a random one; its former content never reaches
    // Java. On failure bytes is left as it was and nothing is printed.
    bool nextBytes(QByteArray &bytes) const;
};

} // namespace Credvault::java::security

#endif
