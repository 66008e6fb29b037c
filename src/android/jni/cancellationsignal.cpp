// SPDX-License-Identifier: BSD-3-Clause
#include "cancellationsignal.h"

#include "javamethod.h"

namespace Credvault::android::os {

CancellationSignal CancellationSignal::create()
{
    return checkedResult<CancellationSignal>(QJniObject("android/os/CancellationSignal", "()V"));
}

bool CancellationSignal::cancel() const
{
    if (!isValid())
        return false;
    QJniEnvironment env;
    JavaMethod(env, *this, "cancel", "()V").callVoid();
    return handleExceptions();
}

bool CancellationSignal::isCanceled() const
{
    if (!isValid())
        return false;
    QJniEnvironment env;
    const jboolean canceled = JavaMethod(env, *this, "isCanceled", "()Z").callBoolean();
    return handleExceptions() && canceled;
}

} // namespace Credvault::android::os
