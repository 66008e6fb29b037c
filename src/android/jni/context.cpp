// SPDX-License-Identifier: BSD-3-Clause
#include "context.h"

namespace Credvault::android::content {

java::util::concurrent::Executor Context::getMainExecutor() const
{
    if (!isValid())
        return {};
    return checkedResult<java::util::concurrent::Executor>(
        callObjectMethod("getMainExecutor", "()Ljava/util/concurrent/Executor;"));
}

} // namespace Credvault::android::content
