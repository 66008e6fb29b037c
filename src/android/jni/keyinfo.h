// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_ANDROID_SECURITY_KEYSTORE_KEYINFO_H
#define CREDVAULT_ANDROID_SECURITY_KEYSTORE_KEYINFO_H

#include "object.h"

namespace Credvault::android::security::keystore {

// What the Android Keystore says about one of its keys. Each getter returns false when the
// call failed, and leaves its output alone then.
class CREDVAULT_EXPORT KeyInfo : public java::lang::Object
{
public:
    using java::lang::Object::Object;

    bool isUserAuthenticationRequired(bool *required) const;
    bool getUserAuthenticationValidityDurationSeconds(int *seconds) const;
    // API level 31: KeyProperties.SECURITY_LEVEL_*.
    bool getSecurityLevel(int *level) const;
    // Before API level 31.
    bool isInsideSecureHardware(bool *inside) const;

    // The platform's KeyProperties.SECURITY_LEVEL_* values.
    static constexpr int SECURITY_LEVEL_SOFTWARE = 0;
    static constexpr int SECURITY_LEVEL_TRUSTED_ENVIRONMENT = 1;
    static constexpr int SECURITY_LEVEL_STRONGBOX = 2;
};

} // namespace Credvault::android::security::keystore

#endif
