// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_HOST_QCOREAPPLICATION_PLATFORM_H
#define CREDVAULT_HOST_QCOREAPPLICATION_PLATFORM_H

// Qt's own header first: off Android it declares no Android interface.
#include_next <QtCore/qcoreapplication_platform.h>

// Host stand-in for Qt's Android application interface, QNativeInterface::QAndroidApplication,
// which Qt declares in this header for Android only: the part the library uses,
// with Qt 6.4's names and signatures, so that the same source compiles against
// Qt for Android. The app's context is the host's one Context object, and the
// Android main thread is the stand-in device's Java thread "main", which runs
// the runnables of Context.getMainExecutor().

#include "credvaulthostplatform_export.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QFuture>
#include <QtCore/QVariant>

#include <jni.h>

#include <functional>
#include <type_traits>

namespace QNativeInterface {

struct CREDVAULTHOSTPLATFORM_EXPORT QAndroidApplication
{
    // A global reference to the app's context (android.content.Context), owned
    // by the host platform layer: never delete it.
    static jobject context();
    static bool isActivityContext();
    // android.os.Build.VERSION.SDK_INT.
    static int sdkVersion();

    // Runs runnable on the Android main thread: at once when called there,
    // else queued to it. The future has runnable's result; it is cancelled
    // without running runnable when the main thread gets to it after timeout.
    static QFuture<QVariant> runOnAndroidMainThread(const std::function<QVariant()> &runnable,
                                                    const QDeadlineTimer timeout = QDeadlineTimer::Forever);

    template<class T>
    static std::enable_if_t<std::is_invocable_v<T> && std::is_same_v<std::invoke_result_t<T>, void>,
                            QFuture<void>>
    runOnAndroidMainThread(const T &runnable, const QDeadlineTimer timeout = QDeadlineTimer::Forever)
    {
        std::function<QVariant()> function = [runnable]() {
            runnable();
            return QVariant();
        };
        return static_cast<QFuture<void>>(runOnAndroidMainThread(function, timeout));
    }
};

} // namespace QNativeInterface

#endif
