// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_JAVA_SECURITY_PRIVATEKEY_H
#define CREDVAULT_JAVA_SECURITY_PRIVATEKEY_H

#include "key.h"

namespace Credvault::java::security {

// The private key of a key pair.
class CREDVAULT_EXPORT PrivateKey : public Key
{
public:
    using Key::Key;
};

} // namespace Credvault::java::security

#endif
