// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_JAVA_IO_OUTPUTSTREAM_H
#define CREDVAULT_JAVA_IO_OUTPUTSTREAM_H

#include "object.h"

#include <QByteArray>

namespace Credvault::java::io {

// Any java.io.OutputStream.
class CREDVAULT_EXPORT OutputStream : public java::lang::Object
{
public:
    using java::lang::Object::Object;

    bool write(const QByteArray &bytes) const;
    bool flush() const;
    // Unlike write() and flush(), prints nothing when Java throws.
    bool close() const;
};

} // namespace Credvault::java::io

#endif
