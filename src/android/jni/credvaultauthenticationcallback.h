// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_ORG_CREDVAULT_CREDVAULTAUTHENTICATIONCALLBACK_H
#define CREDVAULT_ORG_CREDVAULT_CREDVAULTAUTHENTICATIONCALLBACK_H

#include "biometricprompt.h"
#include "dialoginterface.h"

#include <jni.h>

namespace Credvault::org::credvault {

// The library's own Java class org.credvault.CredvaultAuthenticationCallback (android/src),
// which an app builds into its package: a prompt's callback and negative-button listener
// that calls the library's native methods with the id it was made with.
class CREDVAULT_EXPORT CredvaultAuthenticationCallback
    : public android::hardware::biometrics::BiometricPrompt::AuthenticationCallback
{
public:
    using android::hardware::biometrics::BiometricPrompt::AuthenticationCallback::AuthenticationCallback;
    explicit CredvaultAuthenticationCallback(qint64 id);

    // The same object as the negative button's listener, which the class implements.
    android::content::DialogInterface::OnClickListener asOnClickListener() const;

    // Registers the class's native methods: authenticationError (JILjava/lang/String;)V,
    // authenticationSucceeded (JLandroid/hardware/biometrics/BiometricPrompt$AuthenticationResult;)V,
    // authenticationFailed (J)V and negativeButtonClicked (J)V. False when the class is missing
    // (the app did not include its source) or a method does not match.
    static bool registerNativeMethods(const JNINativeMethod methods[], int size);
};

} // namespace Credvault::org::credvault

#endif
