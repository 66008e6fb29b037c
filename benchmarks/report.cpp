// SPDX-License-Identifier: BSD-3-Clause
#include "report.h"

#include "machine.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QSysInfo>
#include <QTextStream>

#include <cmath>

namespace Credvault::Bench {

namespace {

// A write to an existing entry, a read and a delete, over Java plus QSettings.
constexpr double ratioLimit = 1.05;
// How far the time per job may rise from the smallest to the largest job count: 5 µs at 1000 jobs
// allows 6 µs at 100000.
constexpr double queueGrowthLimit = 1.2;
// What a job that finds no entry may cost beyond Qt's own queued call, in µs.
constexpr double missingEntryOverFloorLimit = 3.0;
// The kinds that have targets. "qt-floor" is left out, because it is the reference that the others
// are compared with. The names must match those of QueueBenchmark::kindName(), or the lookups find
// nothing.
const QStringList queuedJobKinds = {QStringLiteral("empty-guard"), QStringLiteral("missing-entry"),
                                    QStringLiteral("missing-entry-per-service")};
// What the jobs may leave allocated once they are gone, as a share of what
// they held at the peak.
constexpr double retainedHeapLimit = 0.01;

// Rounds to whole KiB and keeps the sign, since a difference may be negative: 2000 bytes give "2",
// -3000 give "-3".
QString kibibytes(qint64 bytes)
{
    return QString::number(double(bytes) / 1024.0, 'f', 0);
}

QString dataSize(qsizetype bytes)
{
    // The integer division drops any remainder: 65536 bytes give "64 KiB" exactly, but 1536 would
    // give "1 KiB".
    if (bytes >= 1024 * 1024)
        return QStringLiteral("%1 MiB").arg(bytes / (1024 * 1024));
    if (bytes >= 1024)
        return QStringLiteral("%1 KiB").arg(bytes / 1024);
    return QStringLiteral("%1 B").arg(bytes);
}

// Spells out the two write operations for the tables; other names, such as read and delete, pass
// through unchanged. The JSON keeps the raw names.
QString operationName(const QString &operation)
{
    if (operation == QLatin1String("write-new"))
        return QStringLiteral("write, new entry");
    if (operation == QLatin1String("write-existing"))
        return QStringLiteral("write, existing entry");
    return operation;
}

QJsonObject statistics(const Samples &samples)
{
    return QJsonObject {{QStringLiteral("medianUs"), samples.median()},
                        {QStringLiteral("p95Us"), samples.percentile95()}};
}

// Turns one result into JSON, for both the operations and the growth array. It gives two overheads
// that can differ: medianDifferenceUs subtracts the baseline's median from the job's, while
// pairedOverheadUs compares each job with the baseline timed next to it.
QJsonObject operationJson(const OperationResult &result)
{
    QJsonObject object {
        {QStringLiteral("operation"), result.operation},
        {QStringLiteral("dataBytes"), qint64(result.dataSize)},
        {QStringLiteral("entries"), result.entries},
        {QStringLiteral("runs"), result.job.count()},
        {QStringLiteral("job"), statistics(result.job)},
        {QStringLiteral("javaBaseline"), statistics(result.java)},
        {QStringLiteral("settingsBaseline"), statistics(result.settings)},
        {QStringLiteral("baselineMedianUs"), result.baselineMedian()},
        {QStringLiteral("medianDifferenceUs"), result.job.median() - result.baselineMedian()},
        {QStringLiteral("pairedOverheadUs"), result.pairedOverhead()},
        {QStringLiteral("ratio"), result.ratio()},
    };
    // A negative count means that no calls were counted, so the key is left out rather than
    // written with a meaningless number.
    if (result.javaCalls >= 0)
        object.insert(QStringLiteral("javaCalls"), result.javaCalls);
    return object;
}

// Finds the result of a kind with the largest or smallest job count, or null if there is none. The
// pointer refers into the list passed in, so it is valid only while that list lives unchanged.
// With a single job count, both searches return the same element, which targets() relies on.
const QueueResult *findQueue(const QList<QueueResult> &queue, const QString &kind, bool largest)
{
    const QueueResult *found = nullptr;
    for (const QueueResult &result : queue) {
        if (result.kind != kind)
            continue;
        if (!found || (largest ? result.jobs > found->jobs : result.jobs < found->jobs))
            found = &result;
    }
    return found;
}

QString fileSystemType(const QString &path)
{
    // The longest mount point that holds path.
    QFile mounts(QStringLiteral("/proc/self/mounts"));
    if (!mounts.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    QString type;
    qsizetype matched = -1;
    for (const QByteArray &line : mounts.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // Skips the empty piece after the last newline and any line too short to hold a device, a
        // mount point and a type.
        if (fields.size() < 3)
            continue;
        const QString mountPoint = QString::fromUtf8(fields.at(1));
        // The slash keeps /dev from matching /device. The root mount already ends in one, and a
        // second would make "//", which no path starts with.
        const bool holds = path == mountPoint
            || path.startsWith(mountPoint.endsWith(QLatin1Char('/')) ? mountPoint
                                                                     : mountPoint + QLatin1Char('/'));
        // /dev/shm/x lies under "/", "/dev" and "/dev/shm"; the longest one names the file system
        // that really holds it.
        if (holds && mountPoint.size() > matched) {
            matched = mountPoint.size();
            type = QString::fromUtf8(fields.at(2));
        }
    }
    return type;
}

} // namespace

// Replaces the whole environment object, so it must run before noteFinalLoad(), whose entry would
// otherwise be lost. The memory is converted from KiB to GiB: 16777216 KiB give 16.0.
void Report::describeEnvironment(const QString &javaVersion, const QString &settingsDirectory)
{
    m_environment = QJsonObject {
        {QStringLiteral("date"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate)},
        {QStringLiteral("cpu"), Machine::cpuModel()},
        {QStringLiteral("cores"), Machine::cores()},
        {QStringLiteral("memoryGiB"), double(Machine::memoryTotalKiB()) / (1024.0 * 1024.0)},
        {QStringLiteral("system"), QSysInfo::prettyProductName()},
        {QStringLiteral("kernel"), QSysInfo::kernelVersion()},
        {QStringLiteral("qt"), QString::fromLatin1(qVersion())},
        {QStringLiteral("java"), javaVersion},
        {QStringLiteral("buildType"), QStringLiteral(CREDVAULT_BENCH_BUILD_TYPE)},
        {QStringLiteral("loadAverageBefore"), Machine::loadAverage()},
        {QStringLiteral("settingsDirectory"), settingsDirectory},
        {QStringLiteral("settingsFileSystem"), fileSystemType(settingsDirectory)},
    };
}

// Call this after the last measurement and before the report is written; until then the "after"
// load is empty in the Markdown and absent from the JSON.
void Report::noteFinalLoad()
{
    m_environment.insert(QStringLiteral("loadAverageAfter"), Machine::loadAverage());
}

// Compares the results with the limits above. The list is worked out anew on each call from the
// public operations and queue lists, and holds only targets whose figures were measured, so a
// partial run yields fewer targets, not failed ones.
QList<Report::Target> Report::targets() const
{
    QList<Target> list;
    for (const OperationResult &result : operations) {
        // The ratio limit applies to the smallest data size only, where the library's own cost
        // weighs most against the cipher work. New entries have no limit.
        if (result.dataSize != 32 || result.operation == QLatin1String("write-new"))
            continue;
        list.append({QStringLiteral("%1, 32 B: job / baseline").arg(operationName(result.operation)),
                     result.ratio(), ratioLimit, result.ratio() <= ratioLimit});
    }
    for (const QString &kind : queuedJobKinds) {
        const QueueResult *smallest = findQueue(queue, kind, false);
        const QueueResult *largest = findQueue(queue, kind, true);
        const QueueResult *floor = findQueue(queue, QStringLiteral("qt-floor"), false);
        // The floor is subtracted only when both were measured with the same number of jobs. The
        // empty guard has no limit of this kind.
        if (smallest && floor && floor->jobs == smallest->jobs
            && kind.startsWith(QLatin1String("missing-entry"))) {
            // With 5.2 µs per job and a floor of 2.9 µs, 2.3 µs remain, which is within the limit
            // of 3.
            const double over = smallest->perJobMicroseconds - floor->perJobMicroseconds;
            list.append({QStringLiteral("%1: time per job over the Qt floor's, %2 jobs (µs)")
                             .arg(kind)
                             .arg(smallest->jobs),
                         over, missingEntryOverFloorLimit, over <= missingEntryOverFloorLimit});
        }
        // With only one job count, both pointers are equal and there is no growth to judge.
        if (!smallest || !largest || smallest == largest)
            continue;
        const double growth = largest->perJobMicroseconds / smallest->perJobMicroseconds;
        list.append({QStringLiteral("%1: time per job, %2 jobs / %3 jobs")
                         .arg(kind)
                         .arg(largest->jobs)
                         .arg(smallest->jobs),
                     growth, queueGrowthLimit, growth <= queueGrowthLimit});
        // At least 1, so that a peak no higher than the starting level can't cause a division by
        // zero.
        const double held = double(std::max<qint64>(1, largest->heapPeak - largest->heapBefore));
        // If the jobs held 30000000 bytes at the peak and 150000 are left, the share is 0.005,
        // within the limit of 0.01. A heap that ends below its starting level gives a negative
        // share, which also meets it.
        const double retained = double(largest->heapAfter - largest->heapBefore) / held;
        list.append(
            {QStringLiteral("%1: heap left after %2 jobs / heap they held").arg(kind).arg(largest->jobs),
             retained, retainedHeapLimit, retained <= retainedHeapLimit});
    }
    return list;
}

QStringList Report::targetLines() const
{
    QStringList lines;
    for (const Target &target : targets()) {
        // The verdict comes from the unrounded value, so a ratio of 1.0504 prints as 1.050 against
        // a limit of 1.05 and is still "missed".
        lines.append(QStringLiteral("%1: %2 (limit %3): %4")
                         .arg(target.name, QString::number(target.value, 'f', 3),
                              QString::number(target.limit, 'f', 2),
                              target.met ? QStringLiteral("met") : QStringLiteral("missed")));
    }
    return lines;
}

// Writes one line per job kind with the time that remains once the Qt floor's is subtracted, at
// each job count measured for both. Unlike targets(), it covers the empty guard and every count,
// and sets no limit.
QStringList Report::queueNotes() const
{
    QStringList lines;
    for (const QString &kind : queuedJobKinds) {
        QStringList shares;
        for (const QueueResult &result : queue) {
            if (result.kind != kind)
                continue;
            for (const QueueResult &floor : queue) {
                // Only a floor with the same job count is comparable. A line part reads "2.30 µs
                // at 1000 jobs (5.20 − 2.90)".
                if (floor.kind == QLatin1String("qt-floor") && floor.jobs == result.jobs) {
                    shares.append(
                        QStringLiteral("%1 µs at %2 jobs (%3 − %4)")
                            .arg(formatMicroseconds(result.perJobMicroseconds - floor.perJobMicroseconds))
                            .arg(result.jobs)
                            .arg(formatMicroseconds(result.perJobMicroseconds),
                                 formatMicroseconds(floor.perJobMicroseconds)));
                }
            }
        }
        // A kind without a matching floor gets no line at all.
        if (!shares.isEmpty())
            lines.append(
                QStringLiteral("%1 over the Qt floor: %2").arg(kind, shares.join(QLatin1String(", "))));
    }
    return lines;
}

// Builds the report as text from the collected results. The machine paragraph always appears,
// while each table and list appears only if it has content. The call changes nothing in the
// report, so it can be repeated.
QString Report::markdown() const
{
    QString text;
    QTextStream out(&text);
    // Goes through QVariant because QJsonValue::toString() returns an empty string for numbers,
    // and "cores" is one. A name that isn't in the environment also gives an empty string.
    const auto env = [this](const char *name) {
        return m_environment.value(QLatin1String(name)).toVariant().toString();
    };
    out << "## Credvault benchmark, " << env("date") << "\n\n"
        << "Machine: " << env("cpu") << ", " << env("cores") << " cores, "
        << QString::number(m_environment.value(QLatin1String("memoryGiB")).toDouble(), 'f', 1) << " GiB RAM; "
        << env("system") << ", Linux " << env("kernel") << "; Qt " << env("qt") << ", Java " << env("java")
        << ", " << env("buildType") << " build. Load average (1, 5, 15 min): " << env("loadAverageBefore")
        << " before, " << env("loadAverageAfter") << " after. Settings files on " << env("settingsFileSystem")
        << ".\n";

    // The Java calls column is optional, so the heading, the separator line and each row must add
    // it under the same condition, or the Markdown table breaks.
    if (!operations.isEmpty()) {
        out << "\n### Jobs and their baseline (µs)\n\n"
            << "Baseline: the same Keystore and cipher calls made directly in Java, plus the same record "
            << "written or read by plain QSettings code. Ratio: job median / (Java median + settings "
               "median). "
            << "Overhead: median over the runs of job minus baseline, each job timed next to its "
               "baseline.\n\n"
            << "| Operation | Data | Runs | Job median | Job p95 | Java median | Java p95 | Settings median "
            << "| Settings p95 | Overhead | Ratio |" << (javaCallsCounted ? " Java calls |" : "") << "\n"
            << "|---|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|" << (javaCallsCounted ? "--:|" : "") << "\n";
        for (const OperationResult &r : operations) {
            out << "| " << operationName(r.operation) << " | " << dataSize(r.dataSize) << " | "
                << r.job.count() << " | " << formatMicroseconds(r.job.median()) << " | "
                << formatMicroseconds(r.job.percentile95()) << " | " << formatMicroseconds(r.java.median())
                << " | " << formatMicroseconds(r.java.percentile95()) << " | "
                << formatMicroseconds(r.settings.median()) << " | "
                << formatMicroseconds(r.settings.percentile95()) << " | "
                << formatMicroseconds(r.pairedOverhead()) << " | " << QString::number(r.ratio(), 'f', 2)
                << " |";
            if (javaCallsCounted)
                out << " " << r.javaCalls << " |";
            out << "\n";
        }
    }

    if (!growth.isEmpty()) {
        out << "\n### Settings growth: 32-byte data, one settings file (µs)\n\n"
            << "| Operation | Entries in file | Runs | Job median | Job p95 | Java median | Settings median "
            << "| Ratio |\n"
            << "|---|--:|--:|--:|--:|--:|--:|--:|\n";
        // The data size is the same in all these rows, so the number of entries in the file takes
        // its column.
        for (const OperationResult &r : growth) {
            out << "| " << operationName(r.operation) << " | " << r.entries << " | " << r.job.count() << " | "
                << formatMicroseconds(r.job.median()) << " | " << formatMicroseconds(r.job.percentile95())
                << " | " << formatMicroseconds(r.java.median()) << " | "
                << formatMicroseconds(r.settings.median()) << " | " << QString::number(r.ratio(), 'f', 2)
                << " |\n";
        }
    }

    if (!queue.isEmpty()) {
        out << "\n### Queue: jobs started at once\n\n"
            << "Time per job: construction, start, run, finished signal and auto-deletion, median of the "
               "runs. "
            << "Memory, as growth over the level before the first run of the row: resident size (VmRSS; "
            << "peak: VmHWM; after trim: once malloc_trim has handed the allocator's free pages back), heap "
            << "in use (mallinfo2 uordblks) and separately mapped blocks (mallinfo2 hblkhd).\n\n"
            << "| Kind | Jobs | Runs | Time per job (µs) | Peak RSS (KiB) | Peak heap (KiB) "
            << "| RSS after (KiB) | RSS after trim (KiB) | Heap after (KiB) | Mapped after (KiB) |\n"
            << "|---|--:|--:|--:|--:|--:|--:|--:|--:|--:|\n";
        // Memory is shown relative to the level before the row's first run, so a cell can be
        // negative. The resident sizes are already in KiB; the heap and mapped sizes are in bytes
        // and go through kibibytes().
        for (const QueueResult &r : queue) {
            out << "| " << r.kind << " | " << r.jobs << " | " << r.runs << " | "
                << formatMicroseconds(r.perJobMicroseconds) << " | "
                << (r.peakResidentKiB - r.residentBeforeKiB) << " | " << kibibytes(r.heapPeak - r.heapBefore)
                << " | " << (r.residentAfterKiB - r.residentBeforeKiB) << " | "
                << (r.residentAfterReleaseKiB - r.residentBeforeKiB) << " | "
                << kibibytes(r.heapAfter - r.heapBefore) << " | " << kibibytes(r.mappedAfter - r.mappedBefore)
                << " |\n";
        }
    }

    const QStringList lines = targetLines();
    if (!lines.isEmpty()) {
        out << "\n### Targets\n\n";
        for (const QString &line : lines)
            out << "- " << line << "\n";
    }
    // The notes follow the targets and need floor results, so they are missing when the queue part
    // did not run.
    const QStringList notes = queueNotes();
    if (!notes.isEmpty()) {
        out << "\nTime per job that is the library's own, the job's less the Qt floor's:\n\n";
        for (const QString &line : notes)
            out << "- " << line << "\n";
    }
    return text;
}

// Holds the same results as markdown(), but unrounded and with the raw memory readings before and
// after instead of their differences. Parts that did not run appear as empty arrays, so the
// top-level keys are the same in every file.
QJsonObject Report::json() const
{
    QJsonArray operationArray;
    for (const OperationResult &result : operations)
        operationArray.append(operationJson(result));
    QJsonArray growthArray;
    for (const OperationResult &result : growth)
        growthArray.append(operationJson(result));
    QJsonArray queueArray;
    for (const QueueResult &r : queue) {
        // The key names carry the units, because resident sizes are in KiB while heap and mapped
        // sizes are in bytes.
        queueArray.append(QJsonObject {
            {QStringLiteral("kind"), r.kind},
            {QStringLiteral("jobs"), r.jobs},
            {QStringLiteral("runs"), r.runs},
            {QStringLiteral("perJobUs"), r.perJobMicroseconds},
            {QStringLiteral("fastestPerJobUs"), r.fastestPerJobMicroseconds},
            {QStringLiteral("residentBeforeKiB"), r.residentBeforeKiB},
            {QStringLiteral("peakResidentKiB"), r.peakResidentKiB},
            {QStringLiteral("residentAfterKiB"), r.residentAfterKiB},
            {QStringLiteral("residentAfterReleaseKiB"), r.residentAfterReleaseKiB},
            {QStringLiteral("heapBeforeBytes"), r.heapBefore},
            {QStringLiteral("heapPeakBytes"), r.heapPeak},
            {QStringLiteral("heapAfterBytes"), r.heapAfter},
            {QStringLiteral("mappedBeforeBytes"), r.mappedBefore},
            {QStringLiteral("mappedAfterBytes"), r.mappedAfter},
        });
    }
    QJsonArray targetArray;
    // Uses the same targets() as the Markdown, so the verdicts in both outputs agree.
    for (const Target &target : targets()) {
        targetArray.append(QJsonObject {{QStringLiteral("name"), target.name},
                                        {QStringLiteral("value"), target.value},
                                        {QStringLiteral("limit"), target.limit},
                                        {QStringLiteral("met"), target.met}});
    }
    return QJsonObject {
        {QStringLiteral("environment"), m_environment},  {QStringLiteral("operations"), operationArray},
        {QStringLiteral("settingsGrowth"), growthArray}, {QStringLiteral("queue"), queueArray},
        {QStringLiteral("targets"), targetArray},
    };
}

} // namespace Credvault::Bench
