// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_BENCH_QUEUEBENCHMARK_H
#define CREDVAULT_BENCH_QUEUEBENCHMARK_H

#include <QPointer>
#include <QSettings>
#include <QString>

namespace Credvault::Bench {

// Many jobs started at once: their time and the memory they hold.
struct QueueResult
{
    QString kind;
    int jobs = 0;
    int runs = 0;
    double perJobMicroseconds = 0; // median of the runs
    double fastestPerJobMicroseconds = 0;
    qint64 residentBeforeKiB = 0;
    qint64 peakResidentKiB = 0;
    qint64 residentAfterKiB = 0;
    qint64 residentAfterReleaseKiB = 0; // once the allocator has returned its free pages
    qint64 heapBefore = 0; // bytes
    qint64 heapPeak = 0;
    qint64 heapAfter = 0;
    qint64 mappedBefore = 0; // bytes in separately mapped blocks
    qint64 mappedAfter = 0;
};

// Starts jobs that finish without Java, all before the event loop runs one of
// them, and waits until every one has finished and been deleted. The time
// covers construction, start, run, finished signal and auto-deletion. Each
// measurement starts with the allocator's free pages handed back, so that
// every one pays for the memory it touches first.
class QueueBenchmark
{
public:
    enum Kind {
        // Read jobs with neither service name nor key: the library's guard ends them.
        EmptyGuard,
        // Read jobs of a key that the settings file does not hold, with a
        // settings object of the caller's.
        MissingEntry,
        // The same without a settings object: each run makes its own for the
        // service, in the directory that QSettings::setPath() gave.
        MissingEntryPerService,
        // No job at all: a plain QObject with one queued call and deleteLater(),
        // the least that Qt's event loop costs per queued object.
        QtFloor,
    };

    explicit QueueBenchmark(QSettings *settings);

    QueueResult measure(Kind kind, int jobs, int runs);

    static QString kindName(Kind kind);
    // The service that the jobs read from.
    static QString service();

private:
    QPointer<QSettings> m_settings;
};

} // namespace Credvault::Bench

#endif
