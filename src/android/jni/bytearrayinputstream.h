// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_JAVA_IO_BYTEARRAYINPUTSTREAM_H
#define CREDVAULT_JAVA_IO_BYTEARRAYINPUTSTREAM_H

#include "inputstream.h"

namespace Credvault::java::io {

// A java.io.ByteArrayInputStream.
class CREDVAULT_EXPORT ByteArrayInputStream : public InputStream
{
public:
    ByteArrayInputStream() = default;
    using InputStream::InputStream;
    // A stream over a Java copy of bytes.
    explicit ByteArrayInputStream(const QByteArray &bytes);
};

} // namespace Credvault::java::io

#endif
