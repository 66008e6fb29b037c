// SPDX-License-Identifier: BSD-3-Clause
#include "key.h"

#include "javabytearray.h"
#include "javamethod.h"

namespace Credvault::java::security {

// Copies a key's encoded form out of Java. A null result without an exception also counts as
// failure, and encoded is written only after both checks, so it keeps its old content when false
// is returned.
bool Key::getEncoded(QByteArray *encoded) const
{
    if (!isValid())
        return false;
    QJniEnvironment env;
    if (!env.isValid())
        return false;
    jobject result = JavaMethod(env, *this, "getEncoded", "()[B").callObject();
    if (!handleExceptions() || !result) {
        env->DeleteLocalRef(result);
        return false;
    }
    *encoded = fromJavaByteArray(static_cast<jbyteArray>(result));
    env->DeleteLocalRef(result);
    return true;
}

} // namespace Credvault::java::security
