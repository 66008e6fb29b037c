// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_JAVAX_CRYPTO_CIPHER_H
#define CREDVAULT_JAVAX_CRYPTO_CIPHER_H

#include "algorithmparameterspec.h"
#include "key.h"
#include "object.h"

#include <QByteArray>

namespace Credvault::javax::crypto {

// A javax.crypto.Cipher.
class CREDVAULT_EXPORT Cipher : public java::lang::Object
{
public:
    using java::lang::Object::Object;

    static Cipher getInstance(const QString &transformation);

    // mode is ENCRYPT_MODE or DECRYPT_MODE. On failure, refusal, when given, says
    // whether the keystore refused the key (see ExceptionKind).
    bool init(int mode, const java::security::Key &key, ExceptionKind *refusal = nullptr) const;
    bool init(int mode, const java::security::Key &key,
              const java::security::spec::AlgorithmParameterSpec &parameters) const;

    // On failure output is left as it was and errorText, when given, receives the text of
    // the Java exception; nothing is printed.
    bool doFinal(const QByteArray &input, QByteArray &output, QString *errorText) const;

    // The platform's values of Cipher.ENCRYPT_MODE and Cipher.DECRYPT_MODE, read when the
    // library is loaded; 0 when they could not be read.
    static int ENCRYPT_MODE;
    static int DECRYPT_MODE;
};

} // namespace Credvault::javax::crypto

#endif
