// SPDX-License-Identifier: BSD-3-Clause
#include "keygenparameterspec.h"

#include <QJniEnvironment>

namespace Credvault::android::security::keystore {

KeyGenParameterSpec::Builder::Builder(const QString &alias, int purposes)
    : java::lang::Object(QJniObject("android/security/keystore/KeyGenParameterSpec$Builder",
                                    "(Ljava/lang/String;I)V", QJniObject::fromString(alias).object(),
                                    jint(purposes)))
{
    handleExceptions();
}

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
    env->DeleteLocalRef(stringClass);
    if (!arrayMade) {
        handleExceptions();
        return {};
    }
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

KeyGenParameterSpec KeyGenParameterSpec::Builder::build() const
{
    if (!isValid())
        return {};
    return checkedResult<KeyGenParameterSpec>(
        callObjectMethod("build", "()Landroid/security/keystore/KeyGenParameterSpec;"));
}

} // namespace Credvault::android::security::keystore
