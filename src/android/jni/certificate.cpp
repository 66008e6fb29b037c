// SPDX-License-Identifier: BSD-3-Clause
#include "certificate.h"

namespace Credvault::java::security::cert {

// Fetches a certificate's public key through JNI; an invalid certificate wrapper gives an empty
// key wrapper without calling Java.
java::security::PublicKey Certificate::getPublicKey() const
{
    if (!isValid())
        return {};
    return checkedResult<java::security::PublicKey>(
        callObjectMethod("getPublicKey", "()Ljava/security/PublicKey;"));
}

} // namespace Credvault::java::security::cert
