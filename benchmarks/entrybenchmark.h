// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_BENCH_ENTRYBENCHMARK_H
#define CREDVAULT_BENCH_ENTRYBENCHMARK_H

#include "samples.h"

#include <QByteArray>
#include <QSettings>
#include <QString>

#include <functional>

namespace Credvault {
class Job;
}

namespace Credvault::Bench {

class JavaBaseline;

// One operation on data of one size: the job's durations and those of the
// baseline, the same Keystore and cipher work in Java plus the same settings
// record written or read by plain Qt code.
struct OperationResult
{
    explicit OperationResult(const QString &operation = QString(), qsizetype dataSize = 0, int entries = 1)
        : operation(operation)
        , dataSize(dataSize)
        , entries(entries)
    { }

    void addBaseline(qint64 javaNanoseconds, qint64 settingsNanoseconds)
    {
        java.add(javaNanoseconds);
        settings.add(settingsNanoseconds);
    }

    QString operation; // "write-new", "write-existing", "read" or "delete"
    qsizetype dataSize;
    int entries; // entries in the settings file
    Samples job;
    Samples java;
    Samples settings;
    int javaCalls = -1; // Java calls one job makes; -1 when not counted

    double baselineMedian() const { return java.median() + settings.median(); }
    // What the job costs for each unit of work that it must do.
    double ratio() const;
    // The median of job minus baseline over runs taken side by side, in
    // microseconds: steadier than the difference of the medians when the
    // disk's speed drifts during the measurement.
    double pairedOverhead() const;
};

// Times write, read and delete jobs against their baseline, on a settings
// file of the caller's (QSettings in INI format), alternating job and
// baseline from one run to the next so that neither profits from going first.
class EntryBenchmark
{
public:
    EntryBenchmark(const JavaBaseline &java, const QString &directory);

    // Multiplies every iteration count (at least one run stays).
    void setIterationScale(double scale);
    // Called between runs, outside the timing: may count Java calls of one run.
    void setJavaCallCounter(std::function<int(const std::function<void()> &)> counter);

    // Brings the JIT compiler and the caches to their steady state.
    bool warmUp();
    // The four operations on data of dataSize bytes, in a file with that entry only.
    bool measure(qsizetype dataSize, QList<OperationResult> *results);
    // Write to an existing entry and read, with entries in the settings file.
    bool measureGrowth(int entries, QList<OperationResult> *results);
    // Runs only jobs of one operation ("write-existing", "read" or "delete") on
    // 32-byte data, back to back, for a profiler to watch.
    bool repeat(const QString &operation, int runs, Samples *samples);

    QString errorString() const;

private:
    bool warmUpLoop(const QByteArray &data);
    bool warmUpDelete();
    bool measureWriteNew(const QByteArray &data, int iterations, OperationResult *result);
    bool measureWriteExisting(const QByteArray &data, int iterations, OperationResult *result);
    bool measureRead(const QByteArray &data, int iterations, OperationResult *result);
    bool measureDelete(const QByteArray &data, int iterations, OperationResult *result);

    bool runWrite(const QByteArray &data, Samples *samples);
    bool runRead(const QByteArray &expected, Samples *samples);
    bool runDelete(Samples *samples);
    bool runJob(const std::function<Job *()> &makeJob, Samples *samples, QByteArray *readData = nullptr);

    bool baselineWrite(const QByteArray &data, const QByteArray &record, OperationResult *result);
    bool baselineRead(const QByteArray &record, OperationResult *result);
    bool baselineDelete(OperationResult *result);

    bool plantEntry(QSettings &settings, const QString &alias, const QByteArray &record);
    void clearEntry();
    QByteArray storedRecord();
    int iterations(int count) const;
    bool fail(const QString &message);

    const JavaBaseline &m_java;
    QSettings m_jobSettings;
    QSettings m_baselineSettings;
    // The settings that the jobs and the baseline use: the two above, or
    // others during the warm-up.
    QSettings *m_job;
    QSettings *m_baseline;
    double m_scale = 1.0;
    std::function<int(const std::function<void()> &)> m_countJavaCalls;
    QString m_error;
};

} // namespace Credvault::Bench

#endif
