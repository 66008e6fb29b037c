// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_JAVAX_CRYPTO_CIPHERINPUTSTREAM_H
#define CREDVAULT_JAVAX_CRYPTO_CIPHERINPUTSTREAM_H

#include "cipher.h"
#include "inputstream.h"

namespace Credvault::javax::crypto {

// A javax.crypto.CipherInputStream. The Java stream keeps its source stream and cipher
// alive, so their wrappers may go once this one exists.
class CREDVAULT_EXPORT CipherInputStream : public java::io::InputStream
{
public:
    CipherInputStream() = default;
    using java::io::InputStream::InputStream;
    // Yields the bytes of source passed through cipher, which must be initialised.
    CipherInputStream(const java::io::InputStream &source, const Cipher &cipher);
};

} // namespace Credvault::javax::crypto

#endif
