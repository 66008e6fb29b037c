// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_BENCH_MACHINE_H
#define CREDVAULT_BENCH_MACHINE_H

#include <QString>

namespace Credvault::Bench {

// What the reports say about the machine they ran on.
namespace Machine {

QString cpuModel();
qint64 memoryTotalKiB();
int cores();
// The load average over 1, 5 and 15 minutes, as /proc/loadavg gives it.
QString loadAverage();

} // namespace Machine

// A duration in microseconds with as many decimals as it deserves.
QString formatMicroseconds(double value);

} // namespace Credvault::Bench

#endif
