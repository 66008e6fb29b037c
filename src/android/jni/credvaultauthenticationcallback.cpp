// SPDX-License-Identifier: BSD-3-Clause
#include "credvaultauthenticationcallback.h"

#include <QJniEnvironment>

namespace Credvault::org::credvault {

namespace {

constexpr char callbackClass[] = "org/credvault/CredvaultAuthenticationCallback";

} // namespace

CredvaultAuthenticationCallback::CredvaultAuthenticationCallback(qint64 id)
    : android::hardware::biometrics::BiometricPrompt::AuthenticationCallback(
        QJniObject(callbackClass, "(J)V", jlong(id)))
{
    handleExceptions();
}

android::content::DialogInterface::OnClickListener CredvaultAuthenticationCallback::asOnClickListener() const
{
    return android::content::DialogInterface::OnClickListener(static_cast<const QJniObject &>(*this));
}

bool CredvaultAuthenticationCallback::registerNativeMethods(const JNINativeMethod methods[], int size)
{
    QJniEnvironment env;
    return env.isValid() && env.registerNativeMethods(callbackClass, methods, size);
}

} // namespace Credvault::org::credvault
