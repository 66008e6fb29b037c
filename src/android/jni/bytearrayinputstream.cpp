// SPDX-License-Identifier: BSD-3-Clause
#include "bytearrayinputstream.h"

#include "javabytearray.h"

namespace Credvault::java::io {

// Creates the Java stream over a copied array; an exception from the Java constructor is handled
// here.
ByteArrayInputStream::ByteArrayInputStream(const QByteArray &bytes)
    : InputStream(QJniObject("java/io/ByteArrayInputStream", "([B)V", toJavaByteArray(bytes).object()))
{
    handleExceptions();
}

} // namespace Credvault::java::io
