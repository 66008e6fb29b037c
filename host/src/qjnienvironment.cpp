// SPDX-License-Identifier: BSD-3-Clause
#include "qjnienvironment.h"

#include "javavirtualmachine.h"
#include "jniclasscache.h"
#include "jnihooks.h"

using Credvault::HostPlatform::JavaVirtualMachine;
using Credvault::HostPlatform::JniClassCache;
using Credvault::HostPlatform::JniHooks;

// Gets the JNIEnv of the thread that constructs it, so an instance must not be handed to another
// thread. Whether hooks apply is decided here and stays so for the instance's life.
QJniEnvironment::QJniEnvironment()
    : m_env(JniHooks::environment(JavaVirtualMachine::currentEnvironment()))
{ }

// Clears an exception that is still pending, even one raised before this object was made. Native
// code that wants to throw into Java has to do so after its last QJniEnvironment is gone.
QJniEnvironment::~QJniEnvironment()
{
    if (m_env)
        checkAndClearExceptions(m_env);
}

bool QJniEnvironment::isValid() const
{
    return m_env != nullptr;
}

// Null without a VM, so isValid() has to be checked before use.
JNIEnv *QJniEnvironment::operator->() const
{
    return m_env;
}

JNIEnv &QJniEnvironment::operator*() const
{
    return *m_env;
}

JNIEnv *QJniEnvironment::jniEnv() const
{
    return m_env;
}

// The cache owns the returned global reference; callers must not delete it.
jclass QJniEnvironment::findClass(const char *className)
{
    return JniClassCache::find(m_env, className, true);
}

jmethodID QJniEnvironment::findMethod(jclass clazz, const char *methodName, const char *signature)
{
    if (!m_env || !clazz)
        return nullptr;
    jmethodID id = m_env->GetMethodID(clazz, methodName, signature);
    // A failed lookup raises NoSuchMethodError, which would make the next JNI call illegal if it
    // stayed pending.
    return checkAndClearExceptions() ? nullptr : id;
}

jmethodID QJniEnvironment::findStaticMethod(jclass clazz, const char *methodName, const char *signature)
{
    if (!m_env || !clazz)
        return nullptr;
    jmethodID id = m_env->GetStaticMethodID(clazz, methodName, signature);
    return checkAndClearExceptions() ? nullptr : id;
}

jfieldID QJniEnvironment::findField(jclass clazz, const char *fieldName, const char *signature)
{
    if (!m_env || !clazz)
        return nullptr;
    jfieldID id = m_env->GetFieldID(clazz, fieldName, signature);
    return checkAndClearExceptions() ? nullptr : id;
}

jfieldID QJniEnvironment::findStaticField(jclass clazz, const char *fieldName, const char *signature)
{
    if (!m_env || !clazz)
        return nullptr;
    jfieldID id = m_env->GetStaticFieldID(clazz, fieldName, signature);
    return checkAndClearExceptions() ? nullptr : id;
}

JavaVM *QJniEnvironment::javaVM()
{
    return JavaVirtualMachine::instance();
}

bool QJniEnvironment::registerNativeMethods(const char *className, const JNINativeMethod methods[], int size)
{
    // A class that was not found arrives as null and makes the other overload return false.
    return registerNativeMethods(findClass(className), methods, size);
}

bool QJniEnvironment::registerNativeMethods(jclass clazz, const JNINativeMethod methods[], int size)
{
    if (!m_env || !clazz)
        return false;
    const jint result = m_env->RegisterNatives(clazz, methods, size);
    // The exception check comes first so that it also runs when the result is an error.
    return !checkAndClearExceptions() && result == JNI_OK;
}

bool QJniEnvironment::checkAndClearExceptions(OutputMode outputMode)
{
    return m_env && checkAndClearExceptions(m_env, outputMode);
}

bool QJniEnvironment::checkAndClearExceptions(JNIEnv *env, OutputMode outputMode)
{
    if (!env || !env->ExceptionCheck())
        return false;
    // Has to precede ExceptionClear(), after which there is nothing left to print.
    if (outputMode == OutputMode::Verbose)
        env->ExceptionDescribe();
    env->ExceptionClear();
    return true;
}
