// SPDX-License-Identifier: BSD-3-Clause
#include "queuebenchmark.h"

#include "memoryprobe.h"
#include "samples.h"

#include <credvault.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <algorithm>

namespace Credvault::Bench {

// Measures how long many jobs started together take and how much memory they hold. For each run,
// measure() starts all the jobs, runs a local event loop until the last one has reported back, and
// then clears out the deferred deletions before it stops the clock. The memory readings span all
// the runs of a call, while the time is a median over them. It needs a QCoreApplication and runs
// in that application's thread.
QueueBenchmark::QueueBenchmark(QSettings *settings)
    : m_settings(settings)
{ }

QString QueueBenchmark::service()
{
    return QStringLiteral("credvault-bench");
}

QString QueueBenchmark::kindName(Kind kind)
{
    switch (kind) {
    case EmptyGuard:
        return QStringLiteral("empty-guard");
    case MissingEntry:
        return QStringLiteral("missing-entry");
    case MissingEntryPerService:
        return QStringLiteral("missing-entry-per-service");
    case QtFloor:
        return QStringLiteral("qt-floor");
    }
    return QString();
}

QueueResult QueueBenchmark::measure(Kind kind, int jobs, int runs)
{
    QueueResult result;
    result.kind = kindName(kind);
    result.jobs = jobs;
    result.runs = runs;

    // Leftover events are delivered and free pages returned before the first readings, so that
    // earlier measurements don't blur the starting level.
    QCoreApplication::sendPostedEvents();
    MemoryProbe::releaseFreeMemory();
    result.residentBeforeKiB = MemoryProbe::residentKiB();
    result.heapBefore = MemoryProbe::heapInUse();
    result.mappedBefore = MemoryProbe::mappedBlocks();
    MemoryProbe::resetPeak();
    qint64 heapPeak = result.heapBefore;

    Samples perJob;
    // 1000 jobs give a heap sample at every 100th finished job, ten per run. The minimum of 1
    // avoids a remainder by zero with fewer than ten jobs.
    const int sampleEvery = std::max(1, jobs / 10);
    const QString missingKey = QStringLiteral("missing");
    for (int run = 0; run < runs; ++run) {
        QEventLoop loop;
        int done = 0;
        auto countDone = [&] {
            if (++done % sampleEvery == 0)
                heapPeak = std::max(heapPeak, MemoryProbe::heapInUse());
            if (done == jobs)
                loop.quit();
        };

        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < jobs; ++i) {
            switch (kind) {
            case EmptyGuard: {
                auto *job = new ReadPasswordJob(QString());
                QObject::connect(job, &Job::finished, &loop, countDone);
                job->start();
                break;
            }
            case MissingEntry:
            case MissingEntryPerService: {
                auto *job = new ReadPasswordJob(service());
                job->setKey(missingKey);
                if (kind == MissingEntry)
                    job->setSettings(m_settings);
                QObject::connect(job, &Job::finished, &loop, countDone);
                job->start();
                break;
            }
            case QtFloor: {
                auto *object = new QObject;
                QObject::connect(object, &QObject::destroyed, &loop, countDone);
                // Queueing deleteLater() makes the object pass through the event loop twice, once
                // for the call and once for the deletion.
                QMetaObject::invokeMethod(object, "deleteLater", Qt::QueuedConnection);
                break;
            }
            }
        }
        // Here all jobs of the run exist and none has been handled by the loop yet, so the heap is
        // likely near its peak.
        heapPeak = std::max(heapPeak, MemoryProbe::heapInUse());
        loop.exec();
        // Deletes what the loop left, then lets an unfiltered pass drop the
        // delivered entries from the event queue, as the application's own
        // event loop would.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::sendPostedEvents();
        // Taken after the deletions, so the time includes them.
        perJob.add(timer.nsecsElapsed() / jobs);
    }

    result.perJobMicroseconds = perJob.median();
    result.fastestPerJobMicroseconds = perJob.percentile(0);
    result.peakResidentKiB = MemoryProbe::peakResidentKiB();
    result.heapPeak = heapPeak;
    // Read before the trim below, so that this figure still includes free pages the allocator
    // holds on to; residentAfterReleaseKiB leaves them out.
    result.residentAfterKiB = MemoryProbe::residentKiB();
    result.heapAfter = MemoryProbe::heapInUse();
    result.mappedAfter = MemoryProbe::mappedBlocks();
    MemoryProbe::releaseFreeMemory();
    result.residentAfterReleaseKiB = MemoryProbe::residentKiB();
    return result;
}

} // namespace Credvault::Bench
