// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_JAVAMETHOD_H
#define CREDVAULT_JAVAMETHOD_H

#include <QJniEnvironment>
#include <QJniObject>

namespace Credvault {

// A method of one Java object, called straight through JNIEnv. QJniObject reports and
// clears an exception of its own calls, so a void or boolean call made through it would
// look successful after a throw; here the exception stays pending for the caller's check.
// When the lookup fails, its NoSuchMethodError is left pending in the same way and the
// calls do nothing, so the check reports it like an exception of the call.
//
// Destroying a QJniEnvironment or a QJniObject clears a pending exception as well: until
// the check has run, keep env and every argument handle alive and create no new ones.
class JavaMethod
{
public:
    JavaMethod(const QJniEnvironment &env, const QJniObject &object, const char *name, const char *signature);

    template<typename... Args>
    void callVoid(Args... args) const
    {
        if (m_method)
            m_env->CallVoidMethod(m_object, m_method, args...);
    }

    template<typename... Args>
    jboolean callBoolean(Args... args) const
    {
        return m_method ? m_env->CallBooleanMethod(m_object, m_method, args...) : JNI_FALSE;
    }

    template<typename... Args>
    jint callInt(Args... args) const
    {
        return m_method ? m_env->CallIntMethod(m_object, m_method, args...) : 0;
    }

    // Returns a local reference, which the caller deletes.
    template<typename... Args>
    jobject callObject(Args... args) const
    {
        return m_method ? m_env->CallObjectMethod(m_object, m_method, args...) : nullptr;
    }

private:
    JNIEnv *m_env;
    jobject m_object;
    jmethodID m_method = nullptr;
};

} // namespace Credvault

#endif
