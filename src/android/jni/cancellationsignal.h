// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_ANDROID_OS_CANCELLATIONSIGNAL_H
#define CREDVAULT_ANDROID_OS_CANCELLATIONSIGNAL_H

#include "object.h"

namespace Credvault::android::os {

// An android.os.CancellationSignal: cancels an operation in progress, such as a prompt shown.
class CREDVAULT_EXPORT CancellationSignal : public java::lang::Object
{
public:
    using java::lang::Object::Object;

    // A new signal; an invalid handle when it could not be made.
    static CancellationSignal create();

    // Returns false when the call failed.
    bool cancel() const;
    bool isCanceled() const;
};

} // namespace Credvault::android::os

#endif
