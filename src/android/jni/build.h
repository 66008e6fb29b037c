// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_ANDROID_OS_BUILD_H
#define CREDVAULT_ANDROID_OS_BUILD_H

#include "credvault_export.h"

namespace Credvault::android::os {

// android.os.Build: what the device says about its platform.
class CREDVAULT_EXPORT Build
{
public:
    class CREDVAULT_EXPORT VERSION
    {
    public:
        // The device's API level, read from Build.VERSION.SDK_INT at each call; 0 when it
        // cannot be read.
        static int SDK_INT();
    };
};

} // namespace Credvault::android::os

#endif
