// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_JAVAX_CRYPTO_SECRETKEYSPEC_H
#define CREDVAULT_JAVAX_CRYPTO_SECRETKEYSPEC_H

#include "key.h"

#include <QByteArray>

namespace Credvault::javax::crypto {

// A javax.crypto.spec.SecretKeySpec: a secret key made from its bytes.
class CREDVAULT_EXPORT SecretKeySpec : public java::security::Key
{
public:
    SecretKeySpec() = default;
    using java::security::Key::Key;
    // Invalid when Java refuses the key, e.g. for an empty one.
    SecretKeySpec(const QByteArray &key, const QString &algorithm);
};

} // namespace Credvault::javax::crypto

#endif
