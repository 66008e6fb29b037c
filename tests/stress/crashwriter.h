// SPDX-License-Identifier: BSD-3-Clause
#ifndef CRASHWRITER_H
#define CRASHWRITER_H

// What the crash writer (crashwriter.cpp) writes, shared with the test that
// kills it. The writer's standard output carries one line per event:
//   "ready"          the host keystore is set up, writing starts
//   "written <n>"    writtenValue(n) has been stored, the write job finished
//   "failed <n> <code> <message>"  the write of writtenValue(n) failed

#include <QByteArray>
#include <QString>

namespace CrashWriter {

inline QString service()
{
    return QStringLiteral("crash");
}

inline QString key()
{
    return QStringLiteral("entry");
}

// Values of different sizes, so that a torn or stale write cannot pass for
// the value that follows it.
inline QByteArray writtenValue(qint64 n)
{
    return "value-" + QByteArray::number(n) + '-' + QByteArray(int(n % 7) * 111, char('a' + n % 26));
}

} // namespace CrashWriter

#endif // CRASHWRITER_H
