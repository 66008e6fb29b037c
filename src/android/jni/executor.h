// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_JAVA_UTIL_CONCURRENT_EXECUTOR_H
#define CREDVAULT_JAVA_UTIL_CONCURRENT_EXECUTOR_H

#include "object.h"

namespace Credvault::java::util::concurrent {

// A java.util.concurrent.Executor, such as an app's main executor.
class CREDVAULT_EXPORT Executor : public java::lang::Object
{
public:
    using java::lang::Object::Object;
};

} // namespace Credvault::java::util::concurrent

#endif
