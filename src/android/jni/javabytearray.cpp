// SPDX-License-Identifier: BSD-3-Clause
#include "javabytearray.h"

#include <QJniEnvironment>

#include <limits>

namespace Credvault {

QJniObject toJavaByteArray(const QByteArray &bytes)
{
    // A JNI length is 32 bits: a longer array would reach Java cut short.
    if (bytes.size() > std::numeric_limits<jsize>::max())
        return QJniObject();

    QJniEnvironment env;
    if (!env.isValid())
        return QJniObject();
    const auto length = static_cast<jsize>(bytes.size());
    jbyteArray array = env->NewByteArray(length);
    if (env->ExceptionCheck() || !array) {
        // The receiving Java call fails on the null and reports that in its own way.
        env->ExceptionClear();
        return QJniObject();
    }
    env->SetByteArrayRegion(array, 0, length, reinterpret_cast<const jbyte *>(bytes.constData()));
    env->ExceptionCheck(); // cannot throw: the region is the whole array
    return QJniObject::fromLocalRef(array);
}

QByteArray fromJavaByteArray(jbyteArray array)
{
    if (!array)
        return QByteArray();

    QJniEnvironment env;
    if (!env.isValid())
        return QByteArray();
    QByteArray bytes(env->GetArrayLength(array), Qt::Uninitialized);
    // Copies straight into the QByteArray. Unlike GetByteArrayElements this needs no buffer
    // from the JVM, so there is no failure that the caller could not be told about.
    env->GetByteArrayRegion(array, 0, static_cast<jsize>(bytes.size()),
                            reinterpret_cast<jbyte *>(bytes.data()));
    env->ExceptionCheck(); // cannot throw: the region is the whole array
    return bytes;
}

} // namespace Credvault
