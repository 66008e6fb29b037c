// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_JAVA_SECURITY_PUBLICKEY_H
#define CREDVAULT_JAVA_SECURITY_PUBLICKEY_H

#include "key.h"

namespace Credvault::java::security {

// The public key of a key pair.
class CREDVAULT_EXPORT PublicKey : public Key
{
public:
    using Key::Key;
};

} // namespace Credvault::java::security

#endif
