// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_HOST_QJNIENVIRONMENT_H
#define CREDVAULT_HOST_QJNIENVIRONMENT_H

// Host stand-in for Qt's QJniEnvironment, which Qt ships for Android only.
// It has the names, signatures and documented behaviour of Qt 6.4's class,
// so code written against Qt for Android compiles and runs unchanged here.

#include "credvaulthostplatform_export.h"

#include <QtCore/qglobal.h>

#include <jni.h>

class CREDVAULTHOSTPLATFORM_EXPORT QJniEnvironment
{
public:
    // Gets the calling thread's JNIEnv, attaching the thread to the Java VM
    // when it is not attached yet; the host JVM is started on first use.
    QJniEnvironment();
    // Clears any pending exception, as checkAndClearExceptions() does.
    ~QJniEnvironment();

    bool isValid() const;

    JNIEnv *operator->() const;
    JNIEnv &operator*() const;
    JNIEnv *jniEnv() const;

    // Returns a global reference owned by an internal cache (never delete it),
    // or null after reporting and clearing the lookup's exception.
    jclass findClass(const char *className);
    jmethodID findMethod(jclass clazz, const char *methodName, const char *signature);
    jmethodID findStaticMethod(jclass clazz, const char *methodName, const char *signature);
    jfieldID findField(jclass clazz, const char *fieldName, const char *signature);
    jfieldID findStaticField(jclass clazz, const char *fieldName, const char *signature);

    static JavaVM *javaVM();

    bool registerNativeMethods(const char *className, const JNINativeMethod methods[], int size);
    bool registerNativeMethods(jclass clazz, const JNINativeMethod methods[], int size);

    enum class OutputMode { Silent, Verbose };

    // True when an exception was pending; it is then cleared, and described
    // (stack trace on the JVM's error output) in the verbose mode.
    bool checkAndClearExceptions(OutputMode outputMode = OutputMode::Verbose);
    static bool checkAndClearExceptions(JNIEnv *env, OutputMode outputMode = OutputMode::Verbose);

private:
    Q_DISABLE_COPY_MOVE(QJniEnvironment)

    JNIEnv *const m_env;
};

#endif
