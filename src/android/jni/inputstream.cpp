// SPDX-License-Identifier: BSD-3-Clause
#include "inputstream.h"

#include "javamethod.h"

namespace Credvault::java::io {

// Reads Java input streams byte by byte: read() fetches one byte, while readAll() looks the Java
// method up once and repeats the call until -1.
int InputStream::read() const
{
    if (!isValid())
        return -1;
    QJniEnvironment env;
    const jint value = JavaMethod(env, *this, "read", "()I").callInt();
    return handleExceptions() ? value : -1;
}

bool InputStream::readAll(QByteArray &output, QString *errorText) const
{
    if (!isValid())
        return false;
    QJniEnvironment env;
    if (!env.isValid())
        return false;
    const JavaMethod read(env, *this, "read", "()I");
    output.clear();
    for (;;) {
        const jint value = read.callInt();
        // Must precede the -1 test: after a failed lookup callInt() returns 0, which would
        // otherwise be appended without end.
        if (env->ExceptionCheck())
            return captureException(errorText);
        if (value == -1)
            return true;
        output.append(static_cast<char>(value));
    }
}

} // namespace Credvault::java::io
