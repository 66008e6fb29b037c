// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_BENCH_SAMPLES_H
#define CREDVAULT_BENCH_SAMPLES_H

#include <QList>
#include <QtGlobal>

namespace Credvault::Bench {

// Durations of repeated runs of one operation, in nanoseconds.
class Samples
{
public:
    void add(qint64 nanoseconds);
    int count() const;
    bool isEmpty() const;
    // In the order they were added.
    const QList<qint64> &values() const;

    // Nearest-rank percentiles, in microseconds; 0 without samples.
    double median() const;
    double percentile95() const;
    double percentile(double percent) const;

private:
    QList<qint64> m_values;
};

} // namespace Credvault::Bench

#endif
