// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_JAVAX_CRYPTO_CIPHEROUTPUTSTREAM_H
#define CREDVAULT_JAVAX_CRYPTO_CIPHEROUTPUTSTREAM_H

#include "cipher.h"
#include "outputstream.h"

namespace Credvault::javax::crypto {

// A javax.crypto.CipherOutputStream. The Java stream keeps its target stream and cipher
// alive, so their wrappers may go once this one exists.
class CREDVAULT_EXPORT CipherOutputStream : public java::io::OutputStream
{
public:
    CipherOutputStream() = default;
    using java::io::OutputStream::OutputStream;
    // Passes what is written through cipher, which must be initialised, into target.
    // Closing the stream finishes the cipher and closes target.
    CipherOutputStream(const java::io::OutputStream &target, const Cipher &cipher);
};

} // namespace Credvault::javax::crypto

#endif
