// SPDX-License-Identifier: BSD-3-Clause
#include "cipheroutputstream.h"

namespace Credvault::javax::crypto {

// Builds a Java stream that runs written bytes through cipher into target; if construction throws,
// the exception is handled here and the wrapper is invalid.
CipherOutputStream::CipherOutputStream(const java::io::OutputStream &target, const Cipher &cipher)
    : java::io::OutputStream(QJniObject("javax/crypto/CipherOutputStream",
                                        "(Ljava/io/OutputStream;Ljavax/crypto/Cipher;)V", target.object(),
                                        cipher.object()))
{
    handleExceptions();
}

} // namespace Credvault::javax::crypto
