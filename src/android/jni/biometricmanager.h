// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_ANDROID_HARDWARE_BIOMETRICS_BIOMETRICMANAGER_H
#define CREDVAULT_ANDROID_HARDWARE_BIOMETRICS_BIOMETRICMANAGER_H

#include "context.h"
#include "object.h"

namespace Credvault::android::hardware::biometrics {

// API level 29: whether the device can authenticate the user now, as a prompt would.
// The library asks from API level 30 on, where it can ask for a strong biometric.
class CREDVAULT_EXPORT BiometricManager : public java::lang::Object
{
public:
    using java::lang::Object::Object;

    // The app's manager (Context.getSystemService); an invalid handle when there is none.
    static BiometricManager from(const android::content::Context &context);

    // API level 30: BIOMETRIC_SUCCESS or BIOMETRIC_ERROR_*, for a bit set of BiometricManager's
    // Authenticators. False when the call failed; result is left alone then.
    bool canAuthenticate(int authenticators, int *result) const;

    // The platform's BiometricManager.BIOMETRIC_SUCCESS.
    static constexpr int BIOMETRIC_SUCCESS = 0;
    // The platform's BiometricManager.BIOMETRIC_ERROR_HW_UNAVAILABLE.
    static constexpr int BIOMETRIC_ERROR_HW_UNAVAILABLE = 1;
    // The platform's BiometricManager.BIOMETRIC_ERROR_NONE_ENROLLED.
    static constexpr int BIOMETRIC_ERROR_NONE_ENROLLED = 11;
    // The platform's BiometricManager.BIOMETRIC_ERROR_NO_HARDWARE.
    static constexpr int BIOMETRIC_ERROR_NO_HARDWARE = 12;
    // The platform's BiometricManager.BIOMETRIC_ERROR_SECURITY_UPDATE_REQUIRED, from API level 30.
    static constexpr int BIOMETRIC_ERROR_SECURITY_UPDATE_REQUIRED = 15;
};

} // namespace Credvault::android::hardware::biometrics

#endif
