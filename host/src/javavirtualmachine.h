// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_HOST_JAVAVIRTUALMACHINE_H
#define CREDVAULT_HOST_JAVAVIRTUALMACHINE_H

#include <QtCore/QString>

#include <jni.h>

namespace Credvault::HostPlatform {

// The process's Java VM: started from the host JDK on first use, or the one
// that already runs in the process. Safe to use from static initialisers.
class JavaVirtualMachine
{
public:
    // Null when no VM could be started; lastError() then says why.
    static JavaVM *instance();
    // The calling thread's JNIEnv; the thread is attached when needed and
    // detached again when it ends.
    static JNIEnv *currentEnvironment();
    static QString lastError();
    static void setLastError(const QString &message);
};

} // namespace Credvault::HostPlatform

#endif
