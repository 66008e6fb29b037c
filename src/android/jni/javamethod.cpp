// SPDX-License-Identifier: BSD-3-Clause
#include "javamethod.h"

namespace Credvault {

JavaMethod::JavaMethod(const QJniEnvironment &env, const QJniObject &object, const char *name,
                       const char *signature)
    : m_env(env.jniEnv())
    , m_object(object.object())
{
    // Without an environment the calls do nothing, and the caller's check reports the failure.
    if (!m_env)
        return;
    jclass objectClass = m_env->GetObjectClass(m_object);
    m_method = m_env->GetMethodID(objectClass, name, signature);
    // Satisfies the JVM's rule to check after a call that may throw; a NoSuchMethodError
    // stays pending for the caller.
    m_env->ExceptionCheck();
    m_env->DeleteLocalRef(objectClass);
}

} // namespace Credvault
