// SPDX-License-Identifier: BSD-3-Clause
#ifndef KILLEDJOB_H
#define KILLEDJOB_H

// What the killed job program (killedjob.cpp) works on, shared with the test
// that kills it (tst_killedatstep.cpp):
//   killedjob <job> <settings file or "own"> <key directory> <kill at call> <before|after>
// <job> is "write", "delete" or "deleteall"; with "own", the job uses a
// settings object of its own (XDG_CONFIG_HOME says where). The program runs
// the job once, on the worker with CREDVAULT_TEST_BACKGROUND=1, killed with SIGKILL at the given Java call
// (0: never), and prints "calls <n> error <code>" when it finishes.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace KilledJob {

inline QString service()
{
    return QStringLiteral("killed");
}

// The entries that the store holds before the job; a write changes the
// first, or makes newKey().
inline QStringList storedKeys()
{
    return {QStringLiteral("a"), QStringLiteral("b/c"), QStringLiteral("d"), QStringLiteral("e")};
}

inline QString newKey()
{
    return QStringLiteral("new");
}

inline QByteArray oldValue(const QString &key)
{
    return "old value of " + key.toUtf8();
}

// Of another size and mode than every old value, so that a torn write shows.
inline QByteArray newValue()
{
    return QByteArray(300, 'n');
}

} // namespace KilledJob

#endif // KILLEDJOB_H
