// SPDX-License-Identifier: BSD-3-Clause
#include "outputstream.h"

#include "javabytearray.h"
#include "javamethod.h"

namespace Credvault::java::io {

// Forwards writing, flushing and closing to a Java stream. Each method returns false on an invalid
// handle or when Java threw, and true otherwise.
bool OutputStream::write(const QByteArray &bytes) const
{
    if (!isValid())
        return false;
    QJniEnvironment env;
    // The named handle keeps the Java array referenced until write() has returned.
    const QJniObject array = toJavaByteArray(bytes);
    JavaMethod(env, *this, "write", "([B)V").callVoid(array.object());
    return handleExceptions();
}

bool OutputStream::flush() const
{
    if (!isValid())
        return false;
    QJniEnvironment env;
    JavaMethod(env, *this, "flush", "()V").callVoid();
    return handleExceptions();
}

bool OutputStream::close() const
{
    if (!isValid())
        return false;
    QJniEnvironment env;
    JavaMethod(env, *this, "close", "()V").callVoid();
    return clearException();
}

} // namespace Credvault::java::io
