// SPDX-License-Identifier: BSD-3-Clause
#ifndef ENTRYVALUE_H
#define ENTRYVALUE_H

#include <QByteArray>

// A value of @p size bytes that differs from that of every other seed in every
// part, so that a value mixed from two writes is never equal to either.
inline QByteArray entryValue(int size, int seed)
{
    QByteArray value(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        value[i] = char((i * 7 + seed * 31 + i / 2560) % 251);
    return value;
}

#endif // ENTRYVALUE_H
