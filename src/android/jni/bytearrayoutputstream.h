// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_JAVA_IO_BYTEARRAYOUTPUTSTREAM_H
#define CREDVAULT_JAVA_IO_BYTEARRAYOUTPUTSTREAM_H

#include "outputstream.h"

namespace Credvault::java::io {

// A java.io.ByteArrayOutputStream.
class CREDVAULT_EXPORT ByteArrayOutputStream : public OutputStream
{
public:
    // A new, empty stream; invalid when Java could not make one.
    ByteArrayOutputStream();
    using OutputStream::OutputStream;

    // The bytes written so far; empty on failure.
    QByteArray toByteArray() const;
};

} // namespace Credvault::java::io

#endif
