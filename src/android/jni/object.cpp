// SPDX-License-Identifier: BSD-3-Clause
#include "object.h"

#include <QJniEnvironment>

namespace Credvault::java::lang {

bool Object::handleExceptions()
{
    // Without an environment no Java call can have run, so there is nothing to report as done.
    QJniEnvironment env;
    if (!env.isValid())
        return false;
    if (!env->ExceptionCheck())
        return true;
    env->ExceptionDescribe();
    env->ExceptionClear();
    return false;
}

bool Object::captureException(QString *errorText)
{
    QJniEnvironment env;
    if (!env.isValid())
        return false;
    if (!env->ExceptionCheck())
        return true;
    jthrowable thrown = env->ExceptionOccurred();
    env->ExceptionClear();
    if (errorText && thrown)
        *errorText = QJniObject(thrown).callObjectMethod("toString", "()Ljava/lang/String;").toString();
    env->DeleteLocalRef(thrown);
    return false;
}

bool Object::clearException()
{
    QJniEnvironment env;
    if (!env.isValid())
        return false;
    if (!env->ExceptionCheck())
        return true;
    env->ExceptionClear();
    return false;
}

} // namespace Credvault::java::lang
