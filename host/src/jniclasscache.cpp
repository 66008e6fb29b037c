// SPDX-License-Identifier: BSD-3-Clause
#include "jniclasscache.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QMutex>

namespace Credvault::HostPlatform {

namespace {

// Both locks in find() take this mutex, and only around a lookup or an insertion, never while Java
// loads a class.
struct Cache
{
    QMutex mutex;
    QHash<QByteArray, jclass> classes;
};

Cache &cache()
{
    static Cache instance;
    return instance;
}

} // namespace

jclass JniClassCache::find(JNIEnv *env, const char *className, bool describeFailure)
{
    if (!env || !className)
        return nullptr;
    // Both spellings share one key: "java.lang.String" becomes "java/lang/String", the form
    // FindClass needs.
    const QByteArray name = QByteArray(className).replace('.', '/');
    Cache &c = cache();
    {
        QMutexLocker locker(&c.mutex);
        if (const jclass found = c.classes.value(name))
            return found;
    }

    // Not under the lock: loading runs static initialisers, which may call
    // back into native code that looks classes up as well.
    jclass local = env->FindClass(name.constData());
    if (env->ExceptionCheck()) {
        if (describeFailure)
            env->ExceptionDescribe();
        env->ExceptionClear();
        if (local)
            env->DeleteLocalRef(local);
        // A failure is not stored, so the next call for the same name tries to load it again.
        return nullptr;
    }
    if (!local)
        return nullptr;
    // A local reference is good only on this thread and until its native frame ends; a global one
    // can be shared between threads.
    jclass global = static_cast<jclass>(env->NewGlobalRef(local));
    env->DeleteLocalRef(local);
    if (!global)
        return nullptr;

    QMutexLocker locker(&c.mutex);
    // Another thread may have stored the class between the two locks. Its reference wins, as
    // callers may already hold it, and the duplicate is released.
    if (const jclass raced = c.classes.value(name)) {
        env->DeleteGlobalRef(global);
        return raced;
    }
    c.classes.insert(name, global);
    return global;
}

} // namespace Credvault::HostPlatform
