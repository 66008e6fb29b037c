// SPDX-License-Identifier: BSD-3-Clause
#include <QtCore/qcoreapplication_platform.h>

#include <QJniEnvironment>
#include <QJniObject>

#include <QtCore/QHash>
#include <QtCore/QMutex>
#include <QtCore/QPromise>

#include <memory>

namespace QNativeInterface {

namespace {

// Gives access to the Java context and SDK version, and runs C++ functions on the Android main
// thread. A call from another thread stores its function in a shared, mutex-guarded table and
// posts only the token to Java. The native callback later takes the function out by that token and
// runs it, which completes the caller's future.
constexpr char platformClass[] = "org/credvault/host/HostPlatform";

// The functions queued to the main thread, by the token that its runnable carries.
struct QueuedFunctions
{
    QMutex mutex;
    QHash<jlong, std::function<void()>> functions;
    jlong lastToken = 0;
};

QueuedFunctions &queued()
{
    static QueuedFunctions instance;
    return instance;
}

void runQueued(JNIEnv *, jclass, jlong token)
{
    // Declared outside the locked block so that the function runs after the mutex is released; a
    // slow one does not hold up threads queueing more. An unknown token yields an empty function,
    // and nothing runs.
    std::function<void()> function;
    {
        QueuedFunctions &q = queued();
        QMutexLocker locker(&q.mutex);
        function = q.functions.take(token);
    }
    if (function)
        function();
}

bool registerRunnable()
{
    // Registration is tried once, on first use, and its result is kept for later calls.
    static const bool registered = [] {
        const JNINativeMethod methods[] = {
            {const_cast<char *>("runNative"), const_cast<char *>("(J)V"),
             reinterpret_cast<void *>(&runQueued)},
        };
        QJniEnvironment env;
        return env.registerNativeMethods("org/credvault/host/NativeRunnable", methods, 1);
    }();
    return registered;
}

} // namespace

jobject QAndroidApplication::context()
{
    static const QJniObject context =
        QJniObject::callStaticObjectMethod(platformClass, "context", "()Landroid/content/Context;");
    return context.object();
}

bool QAndroidApplication::isActivityContext()
{
    return false;
}

int QAndroidApplication::sdkVersion()
{
    return QJniObject::getStaticField<jint>("android/os/Build$VERSION", "SDK_INT");
}

QFuture<QVariant> QAndroidApplication::runOnAndroidMainThread(const std::function<QVariant()> &runnable,
                                                              const QDeadlineTimer timeout)
{
    // Shared because std::function needs a copyable closure and QPromise can only be moved.
    auto promise = std::make_shared<QPromise<QVariant>>();
    QFuture<QVariant> future = promise->future();
    promise->start();
    auto run = [promise, runnable, timeout] {
        // The deadline is checked only as the run begins; a runnable already started is not
        // interrupted.
        if (timeout.hasExpired()) {
            promise->future().cancel();
        } else {
            promise->addResult(runnable());
        }
        promise->finish();
    };
    // Runs inline on the main thread: a caller there that blocked on the future would keep a
    // posted runnable from ever running.
    if (QJniObject::callStaticMethod<jboolean>("org/credvault/host/MainThread", "isCurrent", "()Z")) {
        run();
        return future;
    }
    if (!registerRunnable()) {
        promise->future().cancel();
        promise->finish();
        return future;
    }
    jlong token;
    {
        QueuedFunctions &q = queued();
        QMutexLocker locker(&q.mutex);
        // Tokens start at 1. The function is inserted before posting, since the main thread may
        // run it before the post returns.
        token = ++q.lastToken;
        q.functions.insert(token, run);
    }
    QJniEnvironment env;
    const jclass platform = env.findClass(platformClass);
    const jmethodID post = platform ? env->GetStaticMethodID(platform, "postToMainThread", "(J)V") : nullptr;
    if (post)
        env->CallStaticVoidMethod(platform, post, token);
    if (!post || env.checkAndClearExceptions()) {
        // Never to run: the caller learns it from the cancelled future.
        {
            QueuedFunctions &q = queued();
            QMutexLocker locker(&q.mutex);
            q.functions.remove(token);
        }
        promise->future().cancel();
        promise->finish();
    }
    return future;
}

} // namespace QNativeInterface
