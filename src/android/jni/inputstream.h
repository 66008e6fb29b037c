// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_JAVA_IO_INPUTSTREAM_H
#define CREDVAULT_JAVA_IO_INPUTSTREAM_H

#include "object.h"

#include <QByteArray>

namespace Credvault::java::io {

// Any java.io.InputStream.
class CREDVAULT_EXPORT InputStream : public java::lang::Object
{
public:
    using java::lang::Object::Object;

    // The next byte (0 to 255), or -1 at the end of the stream and on failure.
    int read() const;
    // Reads the stream to its end into output, replacing its content. On failure output
    // keeps the bytes read so far and errorText, when given, receives the text of the Java
    // exception; nothing is printed.
    bool readAll(QByteArray &output, QString *errorText) const;
};

} // namespace Credvault::java::io

#endif
