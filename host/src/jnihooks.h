// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_HOST_JNIHOOKS_H
#define CREDVAULT_HOST_JNIHOOKS_H

#include <QtCore/QString>
#include <QtCore/QtGlobal>

#include <jni.h>

#include <atomic>

namespace Credvault::HostPlatform {

// Counts the Java calls made through QJniEnvironment and makes a chosen one
// fail. While hooks are wanted, QJniEnvironment hands out an interposed JNIEnv:
// its function table forwards every entry to the thread's real JNIEnv, and the
// entries that run Java code (the Call...Method and NewObject families, in
// their variadic, V and A forms) count the call first and, for the chosen one,
// throw a RuntimeException instead of calling Java.
//
// Without CREDVAULT_HOST_JNI_HOOKS the class is only the pass-through
// environment(), and nothing else is compiled in.
class JniHooks
{
public:
    // The JNIEnv that QJniEnvironment hands out for the thread's real one.
    static JNIEnv *environment(JNIEnv *real)
    {
#ifdef CREDVAULT_HOST_JNI_HOOKS
        if (s_active.load(std::memory_order_relaxed) && real)
            return interposed(real);
#endif
        return real;
    }

#ifdef CREDVAULT_HOST_JNI_HOOKS
    static void setCounting(bool on);
    static quint64 count();
    static void resetCount();
    static void failCall(quint64 number);
    static void killAtCall(quint64 number, bool afterIt);
    static void holdAtCall(quint64 number);
    static bool callHeld();
    static void releaseHeldCall();
    static bool injectedFailure();
    static QString injectedCall();

private:
    static JNIEnv *interposed(JNIEnv *real);
    static void updateActive();

    static std::atomic<bool> s_active;
#endif
};

} // namespace Credvault::HostPlatform

#endif
