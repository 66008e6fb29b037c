// SPDX-License-Identifier: BSD-3-Clause
#include "biometricmanager.h"

#include "javamethod.h"

namespace Credvault::android::hardware::biometrics {

// Gets the biometric manager from a context and asks it about authenticators, keeping a failed
// call apart from the platform's answer.
BiometricManager BiometricManager::from(const android::content::Context &context)
{
    return BiometricManager(context.getSystemService("android/hardware/biometrics/BiometricManager"));
}

bool BiometricManager::canAuthenticate(int authenticators, int *result) const
{
    if (!isValid())
        return false;
    QJniEnvironment env;
    const jint value = JavaMethod(env, *this, "canAuthenticate", "(I)I").callInt(jint(authenticators));
    // A Java call that threw leaves no usable value, so this check precedes the write.
    if (!handleExceptions())
        return false;
    *result = int(value);
    return true;
}

} // namespace Credvault::android::hardware::biometrics
