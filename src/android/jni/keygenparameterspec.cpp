// SPDX-License-Identifier: BSD-3-Clause
#include "keygenparameterspec.h"

#include <QJniEnvironment>

namespace Credvault::android::security::keystore {

// Assembles the settings for a Keystore key pair by calling Java's builder. Construct a Builder
// with alias and purposes, chain the setters, each on the wrapper returned by the one before, and
// finish with build(). An invalid wrapper makes the next step return an empty one without calling
// Java, so a chain can be tested once, after build().
KeyGenParameterSpec::Builder::Builder(const QString &alias, int purposes)
    : java::lang::Object(QJniObject("android/security/keystore/KeyGenParameterSpec$Builder",
                                    "(Ljava/lang/String;I)V", QJniObject::fromString(alias).object(),
                                    jint(purposes)))
{
    handleExceptions();
}

// Java takes a String[] here, so the padding goes into an array of one element. The array is made
// with direct JNI calls that can leave an exception pending, which has to be dealt with before the
// next call that JNI forbids in that state.
KeyGenParameterSpec::Builder KeyGenParameterSpec::Builder::setEncryptionPadding(const QString &padding) const
{
    if (!isValid())
        return {};

    QJniEnvironment env;
    if (!env.isValid())
        return {};
    jclass stringClass = env->FindClass("java/lang/String");
    if (env->ExceptionCheck()) {
        handleExceptions();
        return {};
    }
    jobjectArray array = env->NewObjectArray(1, stringClass, nullptr);
    const bool arrayMade = !env->ExceptionCheck() && array;
    // JNI allows deleting a local reference while an exception is pending, so the outcome is kept
    // in arrayMade and the class reference is released on both paths.
    env->DeleteLocalRef(stringClass);
    if (!arrayMade) {
        handleExceptions();
        return {};
    }
    // fromLocalRef() takes over the local reference, so array needs no deletion of its own.
    const QJniObject paddings = QJniObject::fromLocalRef(array);
    const QJniObject name = QJniObject::fromString(padding);
    env->SetObjectArrayElement(paddings.object<jobjectArray>(), 0, name.object());
    if (!handleExceptions())
        return {};

    return checkedResult<Builder>(callObjectMethod(
        "setEncryptionPaddings",
        "([Ljava/lang/String;)Landroid/security/keystore/KeyGenParameterSpec$Builder;", paddings.object()));
}

KeyGenParameterSpec::Builder KeyGenParameterSpec::Builder::setKeySize(int keySize) const
{
    if (!isValid())
        return {};
    return checkedResult<Builder>(callObjectMethod(
        "setKeySize", "(I)Landroid/security/keystore/KeyGenParameterSpec$Builder;", jint(keySize)));
}

KeyGenParameterSpec::Builder KeyGenParameterSpec::Builder::setUnlockedDeviceRequired(bool required) const
{
    if (!isValid())
        return {};
    return checkedResult<Builder>(
        callObjectMethod("setUnlockedDeviceRequired",
                         "(Z)Landroid/security/keystore/KeyGenParameterSpec$Builder;", jboolean(required)));
}

KeyGenParameterSpec::Builder KeyGenParameterSpec::Builder::setUserAuthenticationRequired(bool required) const
{
    if (!isValid())
        return {};
    return checkedResult<Builder>(
        callObjectMethod("setUserAuthenticationRequired",
                         "(Z)Landroid/security/keystore/KeyGenParameterSpec$Builder;", jboolean(required)));
}

// The API level is not checked here. Below level 30 the Java method does not exist and its lookup
// fails, so callers choose between this and setUserAuthenticationValidityDurationSeconds() by
// level.
KeyGenParameterSpec::Builder KeyGenParameterSpec::Builder::setUserAuthenticationParameters(int timeoutSeconds,
                                                                                           int type) const
{
    if (!isValid())
        return {};
    return checkedResult<Builder>(callObjectMethod(
        "setUserAuthenticationParameters", "(II)Landroid/security/keystore/KeyGenParameterSpec$Builder;",
        jint(timeoutSeconds), jint(type)));
}

KeyGenParameterSpec::Builder
KeyGenParameterSpec::Builder::setUserAuthenticationValidityDurationSeconds(int seconds) const
{
    if (!isValid())
        return {};
    return checkedResult<Builder>(
        callObjectMethod("setUserAuthenticationValidityDurationSeconds",
                         "(I)Landroid/security/keystore/KeyGenParameterSpec$Builder;", jint(seconds)));
}

// Only records the request: a device without StrongBox reports that when the key pair is
// generated, not here.
KeyGenParameterSpec::Builder KeyGenParameterSpec::Builder::setIsStrongBoxBacked(bool strongBox) const
{
    if (!isValid())
        return {};
    return checkedResult<Builder>(
        callObjectMethod("setIsStrongBoxBacked", "(Z)Landroid/security/keystore/KeyGenParameterSpec$Builder;",
                         jboolean(strongBox)));
}

KeyGenParameterSpec KeyGenParameterSpec::Builder::build() const
{
    if (!isValid())
        return {};
    return checkedResult<KeyGenParameterSpec>(
        callObjectMethod("build", "()Landroid/security/keystore/KeyGenParameterSpec;"));
}

} // namespace Credvault::android::security::keystore
