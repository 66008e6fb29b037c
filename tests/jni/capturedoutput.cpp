// SPDX-License-Identifier: BSD-3-Clause
#include "capturedoutput.h"

#include <QFile>

#include <cstdio>
#include <unistd.h>

// Points descriptors 1 and 2 at a temporary file and keeps duplicates for stop(), which restores
// them and reads the file.
CapturedOutput::CapturedOutput()
{
    if (!m_file.open())
        qFatal("CapturedOutput: no temporary file");
    // Text buffered earlier must still go to the old targets.
    std::fflush(stdout);
    std::fflush(stderr);
    m_savedOut = ::dup(STDOUT_FILENO);
    m_savedErr = ::dup(STDERR_FILENO);
    ::dup2(m_file.handle(), STDOUT_FILENO);
    ::dup2(m_file.handle(), STDERR_FILENO);
}

CapturedOutput::~CapturedOutput()
{
    stop();
}

QByteArray CapturedOutput::text()
{
    stop();
    return m_text;
}

void CapturedOutput::stop()
{
    // -1 marks a finished capture, so the destructor does nothing after text().
    if (m_savedOut < 0)
        return;
    // Flushed before the switch back, or buffered text would miss the file.
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(m_savedOut, STDOUT_FILENO);
    ::dup2(m_savedErr, STDERR_FILENO);
    ::close(m_savedOut);
    ::close(m_savedErr);
    m_savedOut = m_savedErr = -1;
    // Read through a file of its own: m_file's position knows nothing of the writes.
    QFile written(m_file.fileName());
    if (written.open(QIODevice::ReadOnly))
        m_text = written.readAll();
}
