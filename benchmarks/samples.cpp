// SPDX-License-Identifier: BSD-3-Clause
#include "samples.h"

#include <algorithm>
#include <cmath>

namespace Credvault::Bench {

// Keeps durations in the order they arrive and sorts only when a percentile is asked for, so
// adding and querying can alternate.
void Samples::add(qint64 nanoseconds)
{
    m_values.append(nanoseconds);
}

int Samples::count() const
{
    return int(m_values.size());
}

const QList<qint64> &Samples::values() const
{
    return m_values;
}

bool Samples::isEmpty() const
{
    return m_values.isEmpty();
}

double Samples::median() const
{
    return percentile(50);
}

double Samples::percentile95() const
{
    return percentile(95);
}

double Samples::percentile(double percent) const
{
    if (m_values.isEmpty())
        return 0;
    // Sorts a copy, so values() keeps its insertion order.
    QList<qint64> sorted = m_values;
    std::sort(sorted.begin(), sorted.end());
    // Ranks count from 1: with 10 samples, 95 gives ceil(9.5) = 10, the largest, and 50 gives 5,
    // the lower middle one.
    const auto rank = qsizetype(std::ceil(percent / 100.0 * double(sorted.size())));
    // The clamp turns rank 0, from a percent of 0, into the smallest sample.
    return double(sorted.at(std::clamp<qsizetype>(rank - 1, 0, sorted.size() - 1))) / 1000.0;
}

} // namespace Credvault::Bench
