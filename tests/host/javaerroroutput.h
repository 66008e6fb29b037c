// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_TESTS_JAVAERROROUTPUT_H
#define CREDVAULT_TESTS_JAVAERROROUTPUT_H

#include <QJniObject>

#include <QtCore/QString>

// What Java printed on System.err while action ran: where exceptions that a
// QJniObject call described end up. Needs the test jar's Probe class.
template<typename Action>
QString javaErrorOutput(Action action)
{
    constexpr char probeClass[] = "org/credvault/hosttest/Probe";
    QJniObject::callStaticMethod<void>(probeClass, "captureErr", "()V");
    action();
    return QJniObject::callStaticObjectMethod(probeClass, "releaseErr", "()Ljava/lang/String;").toString();
}

#endif
