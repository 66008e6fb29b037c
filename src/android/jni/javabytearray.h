// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_JAVABYTEARRAY_H
#define CREDVAULT_JAVABYTEARRAY_H

#include "credvault_export.h"

#include <QByteArray>
#include <QJniObject>

namespace Credvault {

// A new Java byte[] holding a copy of bytes. Invalid when no array could be made (too
// long for a JNI length, or no memory); the Java call that receives it then sees null.
CREDVAULT_EXPORT QJniObject toJavaByteArray(const QByteArray &bytes);

// A copy of the bytes of a Java byte[]; empty for null. The caller keeps the reference.
CREDVAULT_EXPORT QByteArray fromJavaByteArray(jbyteArray array);

} // namespace Credvault

#endif
