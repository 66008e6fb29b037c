// SPDX-License-Identifier: BSD-3-Clause
#include "cipher.h"

#include "javabytearray.h"
#include "javamethod.h"

namespace Credvault::javax::crypto {

// Drives a Java cipher through JNI: getInstance() obtains one, init() sets its mode and key, and
// doFinal() then transforms the whole input in one call. init() and doFinal() go through
// JavaMethod, so an exception stays pending until handleExceptions() or captureException() looks
// at it. The two mode values are shared statics, filled from Java while the library loads.
int Cipher::ENCRYPT_MODE = 0;
int Cipher::DECRYPT_MODE = 0;

namespace {

// Reads the mode values once, before any job can pass them to init().
struct CipherModes
{
    CipherModes()
    {
        Cipher::DECRYPT_MODE = QJniObject::getStaticField<jint>("javax/crypto/Cipher", "DECRYPT_MODE");
        Cipher::ENCRYPT_MODE = QJniObject::getStaticField<jint>("javax/crypto/Cipher", "ENCRYPT_MODE");
    }
};

// The modes are constant-initialised to 0 before this dynamic initialiser runs, so the values it
// stores are not overwritten.
const CipherModes s_cipherModes;

} // namespace

Cipher Cipher::getInstance(const QString &transformation)
{
    const QJniObject name = QJniObject::fromString(transformation);
    return checkedResult<Cipher>(QJniObject::callStaticObjectMethod(
        "javax/crypto/Cipher", "getInstance", "(Ljava/lang/String;)Ljavax/crypto/Cipher;", name.object()));
}

bool Cipher::init(int mode, const java::security::Key &key, ExceptionKind *refusal) const
{
    if (!isValid())
        return false;
    QJniEnvironment env;
    JavaMethod(env, *this, "init", "(ILjava/security/Key;)V").callVoid(jint(mode), key.object());
    return handleExceptions(refusal);
}

bool Cipher::init(int mode, const java::security::Key &key,
                  const java::security::spec::AlgorithmParameterSpec &parameters) const
{
    if (!isValid())
        return false;
    QJniEnvironment env;
    JavaMethod(env, *this, "init", "(ILjava/security/Key;Ljava/security/spec/AlgorithmParameterSpec;)V")
        .callVoid(jint(mode), key.object(), parameters.object());
    return handleExceptions();
}

bool Cipher::doFinal(const QByteArray &input, QByteArray &output, QString *errorText) const
{
    if (!isValid())
        return false;
    QJniEnvironment env;
    if (!env.isValid())
        return false;
    // Held in a named variable so that it outlives the exception check: destroying the handle
    // earlier would clear a pending exception.
    const QJniObject inputArray = toJavaByteArray(input);
    jobject result = JavaMethod(env, *this, "doFinal", "([B)[B").callObject(inputArray.object());
    if (!captureException(errorText)) {
        env->DeleteLocalRef(result);
        return false;
    }
    output = fromJavaByteArray(static_cast<jbyteArray>(result));
    env->DeleteLocalRef(result);
    return true;
}

} // namespace Credvault::javax::crypto
