// SPDX-License-Identifier: BSD-3-Clause
#include "machine.h"

#include <QFile>
#include <QList>

#include <cmath>

#include <unistd.h>

namespace Credvault::Bench {

// Gathers what the reports say about the machine, from files under /proc and from sysconf, and
// formats the durations that they print. The /proc readers report no error: a file that can't be
// opened gives "unknown", 0 or an empty string.
QString Machine::cpuModel()
{
    QFile cpuInfo(QStringLiteral("/proc/cpuinfo"));
    if (cpuInfo.open(QIODevice::ReadOnly | QIODevice::Text)) {
        for (const QByteArray &line : cpuInfo.readAll().split('\n')) {
            if (line.startsWith("model name"))
                return QString::fromUtf8(line.mid(line.indexOf(':') + 1).trimmed());
        }
    }
    return QStringLiteral("unknown");
}

qint64 Machine::memoryTotalKiB()
{
    QFile memInfo(QStringLiteral("/proc/meminfo"));
    if (memInfo.open(QIODevice::ReadOnly | QIODevice::Text)) {
        for (const QByteArray &line : memInfo.readAll().split('\n')) {
            // For "MemTotal:  16384 kB", mid(9) drops the nine-character label and the split
            // leaves 16384.
            if (line.startsWith("MemTotal:"))
                return line.mid(9).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return 0;
}

int Machine::cores()
{
    return int(sysconf(_SC_NPROCESSORS_ONLN));
}

QString Machine::loadAverage()
{
    QFile loadAvg(QStringLiteral("/proc/loadavg"));
    if (!loadAvg.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    const QList<QByteArray> fields = loadAvg.readAll().split(' ');
    return QString::fromLatin1(fields.mid(0, 3).join(' '));
}

QString formatMicroseconds(double value)
{
    // The magnitude picks the decimals, so negative differences are treated like positive ones:
    // -12.34 gives "-12.3", 3.456 gives "3.46".
    if (std::abs(value) >= 1000)
        return QString::number(value, 'f', 0);
    if (std::abs(value) >= 10)
        return QString::number(value, 'f', 1);
    return QString::number(value, 'f', 2);
}

} // namespace Credvault::Bench
