// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_TESTS_CAPTUREDOUTPUT_H
#define CREDVAULT_TESTS_CAPTUREDOUTPUT_H

#include <QByteArray>
#include <QTemporaryFile>

// Sends whatever the process writes to its standard output and error into a file for as
// long as it is capturing: the JVM prints exceptions to fd 2 and its JNI check warnings
// to fd 1, past any Qt or C stdio buffering.
class CapturedOutput
{
public:
    CapturedOutput();
    ~CapturedOutput();

    // Stops capturing and returns everything written meanwhile.
    QByteArray text();

private:
    void stop();

    QTemporaryFile m_file;
    int m_savedOut = -1;
    int m_savedErr = -1;
    QByteArray m_text;
};

#endif
