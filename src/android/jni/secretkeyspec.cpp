// SPDX-License-Identifier: BSD-3-Clause
#include "secretkeyspec.h"

#include "javabytearray.h"

namespace Credvault::javax::crypto {

// Builds the Java key in the base-class initialiser from a Java array of the bytes and the
// algorithm name. The body then clears any exception still pending, so a refused key leaves just
// an invalid handle.
SecretKeySpec::SecretKeySpec(const QByteArray &key, const QString &algorithm)
    : java::security::Key(QJniObject("javax/crypto/spec/SecretKeySpec", "([BLjava/lang/String;)V",
                                     toJavaByteArray(key).object(),
                                     QJniObject::fromString(algorithm).object()))
{
    handleExceptions();
}

} // namespace Credvault::javax::crypto
