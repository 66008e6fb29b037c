// SPDX-License-Identifier: BSD-3-Clause
#include "securerandom.h"

#include "javabytearray.h"
#include "javamethod.h"

#include <limits>

namespace Credvault::java::security {

// Creates a Java random source and fills byte arrays from it. nextBytes() lets Java fill a new
// array of the same length and copies that back only on success.
SecureRandom::SecureRandom()
    : java::lang::Object(QJniObject("java/security/SecureRandom"))
{
    handleExceptions();
}

bool SecureRandom::nextBytes(QByteArray &bytes) const
{
    // A JNI length is 32 bits: a longer array could not be filled completely.
    if (!isValid() || bytes.size() > std::numeric_limits<jsize>::max())
        return false;

    QJniEnvironment env;
    if (!env.isValid())
        return false;
    jbyteArray array = env->NewByteArray(static_cast<jsize>(bytes.size()));
    // A failed allocation leaves an exception pending, which has to be cleared before returning to
    // code that makes further JNI calls.
    if (env->ExceptionCheck() || !array) {
        env->ExceptionClear();
        return false;
    }
    JavaMethod(env, *this, "nextBytes", "([B)V").callVoid(array);
    const bool filled = clearException();
    if (filled)
        bytes = fromJavaByteArray(array);
    // Reached on success and failure alike, because the raw local reference has no other owner.
    env->DeleteLocalRef(array);
    return filled;
}

} // namespace Credvault::java::security
