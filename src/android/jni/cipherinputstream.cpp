// SPDX-License-Identifier: BSD-3-Clause
#include "cipherinputstream.h"

namespace Credvault::javax::crypto {

// Builds a Java stream that runs source through cipher as it is read; if construction throws, the
// exception is handled here and the wrapper is invalid.
CipherInputStream::CipherInputStream(const java::io::InputStream &source, const Cipher &cipher)
    : java::io::InputStream(QJniObject("javax/crypto/CipherInputStream",
                                       "(Ljava/io/InputStream;Ljavax/crypto/Cipher;)V", source.object(),
                                       cipher.object()))
{
    handleExceptions();
}

} // namespace Credvault::javax::crypto
