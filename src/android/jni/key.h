// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_JAVA_SECURITY_KEY_H
#define CREDVAULT_JAVA_SECURITY_KEY_H

#include "object.h"

#include <QByteArray>

namespace Credvault::java::security {

// Any java.security.Key; what Cipher::init takes.
class CREDVAULT_EXPORT Key : public java::lang::Object
{
public:
    using java::lang::Object::Object;

    // The key in its primary encoding (X.509 for a public key). False when the call
    // failed or the key has none, as a private key of the Android Keystore.
    bool getEncoded(QByteArray *encoded) const;
};

} // namespace Credvault::java::security

#endif
