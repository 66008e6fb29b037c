// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_HOST_JNICLASSCACHE_H
#define CREDVAULT_HOST_JNICLASSCACHE_H

#include <jni.h>

namespace Credvault::HostPlatform {

// Java classes by name, held as global references for the life of the
// process, so that repeated calls do not look them up again.
class JniClassCache
{
public:
    // Accepts "java/lang/String" and "java.lang.String". Null when the class
    // cannot be loaded; the exception is cleared, and described when asked to.
    static jclass find(JNIEnv *env, const char *className, bool describeFailure);
};

} // namespace Credvault::HostPlatform

#endif
