// SPDX-License-Identifier: BSD-3-Clause
#include "bytearrayoutputstream.h"

#include "javabytearray.h"

namespace Credvault::java::io {

// Wraps Java's in-memory output stream and copies its collected bytes back into a QByteArray.
ByteArrayOutputStream::ByteArrayOutputStream()
    : OutputStream(QJniObject("java/io/ByteArrayOutputStream"))
{
    handleExceptions();
}

// An empty result can mean either a failure or a stream without data.
QByteArray ByteArrayOutputStream::toByteArray() const
{
    if (!isValid())
        return QByteArray();
    const QJniObject array = callObjectMethod("toByteArray", "()[B");
    if (!handleExceptions())
        return QByteArray();
    return fromJavaByteArray(array.object<jbyteArray>());
}

} // namespace Credvault::java::io
