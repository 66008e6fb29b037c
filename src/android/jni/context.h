// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_ANDROID_CONTENT_CONTEXT_H
#define CREDVAULT_ANDROID_CONTENT_CONTEXT_H

#include "executor.h"
#include "object.h"

namespace Credvault::android::content {

// An android.content.Context: the app's, as Qt's Android application interface gives it.
class CREDVAULT_EXPORT Context : public java::lang::Object
{
public:
    using java::lang::Object::Object;

    // API level 28: the executor that runs its tasks on the app's main thread.
    java::util::concurrent::Executor getMainExecutor() const;
    // The system service of the class className (slash form); an invalid handle when the
    // device has none.
    java::lang::Object getSystemService(const char *className) const;
};

} // namespace Credvault::android::content

#endif
