// SPDX-License-Identifier: BSD-3-Clause
#include "object.h"

#include <QJniEnvironment>

#include <utility>

namespace Credvault::java::lang {

// Settles the Java exception that a JNI call may have left pending, since most JNI functions must
// not be called while one is. The functions share one contract: true means that an environment
// exists and nothing was pending, and false means failure with the exception cleared. They differ
// in what they do with the exception: print it, classify it, hand out its text or drop it. Call
// one right after the Java call it is to judge.
bool Object::handleExceptions()
{
    // Without an environment no Java call can have run, so there is nothing to report as done.
    QJniEnvironment env;
    if (!env.isValid())
        return false;
    if (!env->ExceptionCheck())
        return true;
    // Printing works on the pending exception, so it has to come before the clearing.
    env->ExceptionDescribe();
    env->ExceptionClear();
    return false;
}

bool Object::handleExceptions(ExceptionKind *kind)
{
    if (!kind)
        return handleExceptions();
    *kind = ExceptionKind::None;
    QJniEnvironment env;
    if (!env.isValid()) {
        *kind = ExceptionKind::Other;
        return false;
    }
    if (!env->ExceptionCheck())
        return true;
    // No JNI lookups while the exception is pending: take it out, look, put it back.
    jthrowable thrown = env->ExceptionOccurred();
    env->ExceptionClear();
    static constexpr std::pair<const char *, ExceptionKind> kinds[] = {
        {"android/security/keystore/UserNotAuthenticatedException", ExceptionKind::UserNotAuthenticated},
        {"android/security/keystore/KeyPermanentlyInvalidatedException",
         ExceptionKind::KeyPermanentlyInvalidated},
        {"java/lang/IllegalStateException", ExceptionKind::IllegalState},
    };
    *kind = ExceptionKind::Other;
    // IsInstanceOf() accepts subclasses too: a java.util.concurrent.CancellationException counts
    // as IllegalState, while a plain InvalidKeyException matches no row and stays Other.
    for (const auto &[className, candidate] : kinds) {
        // A cached global reference: not to be deleted.
        jclass exceptionClass = env.findClass(className);
        // A class that cannot be found gives null and is passed over.
        if (exceptionClass && env->IsInstanceOf(thrown, exceptionClass)) {
            *kind = candidate;
            break;
        }
    }
    // Drops anything a lookup may have left pending, so that the original exception is the one
    // thrown again and printed.
    env->ExceptionClear();
    env->Throw(thrown);
    env->DeleteLocalRef(thrown);
    env->ExceptionDescribe();
    env->ExceptionClear();
    return false;
}

bool Object::captureException(QString *errorText)
{
    QJniEnvironment env;
    // errorText is not written here, so a false result does not promise a text.
    if (!env.isValid())
        return false;
    if (!env->ExceptionCheck())
        return true;
    jthrowable thrown = env->ExceptionOccurred();
    // toString() below is a Java call and must not run with the exception still pending; thrown
    // keeps the object reachable.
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
