// SPDX-License-Identifier: BSD-3-Clause
#include "gcmparameterspec.h"

#include "javabytearray.h"

namespace Credvault::javax::crypto {

// Wraps a tag length and an IV for Cipher::init(); a 16-byte tag is passed as 128, since the
// length counts bits.
GCMParameterSpec::GCMParameterSpec(int tagLength, const QByteArray &iv)
    : java::security::spec::AlgorithmParameterSpec(QJniObject("javax/crypto/spec/GCMParameterSpec", "(I[B)V",
                                                              jint(tagLength), toJavaByteArray(iv).object()))
{
    handleExceptions();
}

} // namespace Credvault::javax::crypto
