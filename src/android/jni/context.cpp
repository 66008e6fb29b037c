// SPDX-License-Identifier: BSD-3-Clause
#include "context.h"

#include <QJniEnvironment>

namespace Credvault::android::content {

java::util::concurrent::Executor Context::getMainExecutor() const
{
    if (!isValid())
        return {};
    return checkedResult<java::util::concurrent::Executor>(
        callObjectMethod("getMainExecutor", "()Ljava/util/concurrent/Executor;"));
}

java::lang::Object Context::getSystemService(const char *className) const
{
    if (!isValid())
        return {};
    QJniEnvironment env;
    // A cached global reference: not to be deleted.
    jclass serviceClass = env.findClass(className);
    if (!serviceClass)
        return {};
    return checkedResult<java::lang::Object>(
        callObjectMethod("getSystemService", "(Ljava/lang/Class;)Ljava/lang/Object;", serviceClass));
}

} // namespace Credvault::android::content
