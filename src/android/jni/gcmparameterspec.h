// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_JAVAX_CRYPTO_GCMPARAMETERSPEC_H
#define CREDVAULT_JAVAX_CRYPTO_GCMPARAMETERSPEC_H

#include "algorithmparameterspec.h"

#include <QByteArray>

namespace Credvault::javax::crypto {

// A javax.crypto.spec.GCMParameterSpec: tag length and IV of an AES/GCM cipher.
class CREDVAULT_EXPORT GCMParameterSpec : public java::security::spec::AlgorithmParameterSpec
{
public:
    GCMParameterSpec() = default;
    using java::security::spec::AlgorithmParameterSpec::AlgorithmParameterSpec;
    // tagLength is in bits.
    GCMParameterSpec(int tagLength, const QByteArray &iv);
};

} // namespace Credvault::javax::crypto

#endif
