// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_JAVA_LANG_OBJECT_H
#define CREDVAULT_JAVA_LANG_OBJECT_H

#include "credvault_export.h"

#include <QJniObject>
#include <QString>

namespace Credvault::java::lang {

// Base of every Java wrapper: one shared QJniObject handle and nothing else. An invalid
// handle stands for "no object"; passed to Java it arrives as null.
//
// Every wrapper inherits these constructors. They are explicit: a handle says nothing about
// the Java class of its object, so a wrapper converts silently only into the wrappers of its
// Java superclasses, and taking one for another is a compile error, not a Java exception.
class CREDVAULT_EXPORT Object : public QJniObject
{
public:
    Object() = default;
    explicit Object(const QJniObject &object)
        : QJniObject(object)
    { }
    explicit Object(jobject object)
        : QJniObject(object)
    { }

    // Prints and clears a pending Java exception. Returns true when there was none.
    static bool handleExceptions();

    // The Java exceptions that callers act on, told apart from all others.
    enum class ExceptionKind {
        None,
        Other,
        // android.security.keystore.UserNotAuthenticatedException
        UserNotAuthenticated,
        // android.security.keystore.KeyPermanentlyInvalidatedException
        KeyPermanentlyInvalidated,
        // java.lang.IllegalStateException
        IllegalState,
    };
    // Like handleExceptions(), and tells in kind, when given, which exception it was.
    // Makes no Java call: the class is looked up and compared through JNI.
    static bool handleExceptions(ExceptionKind *kind);

protected:
    // Clears a pending Java exception without printing it and hands its toString() text
    // to the caller, when errorText is not null. Returns true when there was none.
    static bool captureException(QString *errorText);
    // Clears a pending Java exception without printing it. Returns true when there was none.
    static bool clearException();

    // The result of an object-returning Java call, or an invalid handle when the call threw.
    template<typename Wrapper>
    static Wrapper checkedResult(const QJniObject &result)
    {
        return handleExceptions() ? Wrapper(result) : Wrapper();
    }
};

} // namespace Credvault::java::lang

#endif
