// SPDX-License-Identifier: BSD-3-Clause
#include "entrybenchmark.h"

#include "javabaseline.h"

#include <credvault.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>

namespace Credvault::Bench {

namespace {

// Times write, read and delete jobs on one entry against a baseline that makes key pair and
// settings file calls directly, without a job. warmUp() has to come first, as it creates the
// template key pair that planted entries copy. measure() runs the four operations in an order
// where later ones use the record that earlier ones left, measureGrowth() repeats two of them in
// fuller files, and repeat() runs jobs alone. Both sides reach their files through m_job and
// m_baseline, which warmUp() redirects for a while. A failing step returns false, and fail() keeps
// the first message.
const QString service = QStringLiteral("credvault-bench");
const QString key = QStringLiteral("entry");
// The job files its key pair under service/key; the baseline uses a pair of its own.
const QString jobAlias = service + QLatin1Char('/') + key;
const QString baselineAlias = QStringLiteral("credvault-bench-baseline/entry");
// Copied into place before each delete, so that deletes need no key generation.
const QString templateAlias = QStringLiteral("credvault-bench/template");

const QString typeValue = QStringLiteral("Binary");

QString typeKey(const QString &entry)
{
    return entry + QLatin1String("/type");
}

QString dataKey(const QString &entry)
{
    return entry + QLatin1String("/data");
}

QByteArray randomBytes(qsizetype size)
{
    // The bytes start out uninitialised, so the loop has to fill each one.
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &byte : bytes)
        byte = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

// Delivers what earlier runs left in the event queue, outside the timing: a
// QSettings change posts an update request that re-checks the file later, and
// it must not be charged to whichever run happens to spin the event loop next.
void deliverPendingEvents()
{
    QCoreApplication::sendPostedEvents();
    // A general call can leave deferred deletions for the event loop to handle, so they are asked
    // for by type. This is what deletes a finished job between runs.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Runs one step of the job and one of the baseline, the job first on even runs.
bool alternate(int run, const std::function<bool()> &jobStep, const std::function<bool()> &baselineStep)
{
    // The second step does not run when the first fails. Swapping the order spreads drift, such as
    // a changing clock speed, over both sides.
    if (run % 2 == 0)
        return jobStep() && baselineStep();
    return baselineStep() && jobStep();
}

// Iterations per operation and data size: enough for a stable median, few
// where a run is slow (key generation, 1 MiB).
struct Plan
{
    qsizetype dataSize;
    int writeNew;
    int writeExisting;
    int read;
    int remove;
};

// Must stay sorted by ascending size, because planFor() takes the first row that is large enough.
constexpr Plan plans[] = {
    {32, 12, 200, 200, 100},
    {4 * 1024, 12, 200, 200, 100},
    {64 * 1024, 10, 100, 100, 60},
    {1024 * 1024, 5, 20, 20, 20},
};

// Picks the smallest row that covers the size: 5000 bytes gets the 64 KiB row. Anything above 1
// MiB falls back to the last row.
Plan planFor(qsizetype dataSize)
{
    for (const Plan &plan : plans) {
        if (plan.dataSize >= dataSize)
            return plan;
    }
    return plans[std::size(plans) - 1];
}

// A tenth of the timed runs, but at least three: 200 timed runs get 20 before them, 12 get 3.
int warmUpRuns(int iterations)
{
    return std::max(3, iterations / 10);
}

} // namespace

// Compares the two medians; 0 stands for a missing baseline, which also avoids the division by
// zero.
double OperationResult::ratio() const
{
    const double baseline = baselineMedian();
    return baseline > 0 ? job.median() / baseline : 0;
}

// Takes the baseline off run by run and then the median of what is left, so that a disturbance
// that hits both sides of one run largely cancels out. A run of 900 with 500 in Java and 150 in
// settings leaves 250. This needs the three lists to line up by index, which holds because each
// timed run adds one value to each of them; the shortest list sets the limit.
double OperationResult::pairedOverhead() const
{
    Samples differences;
    const qsizetype runs = std::min({job.count(), java.count(), settings.count()});
    for (qsizetype run = 0; run < runs; ++run)
        differences.add(job.values().at(run) - java.values().at(run) - settings.values().at(run));
    return differences.median();
}

// Each side has a file of its own, so the baseline's writes and syncs do not change the file that
// the jobs use. m_job and m_baseline are what the other methods go through, so that warmUp() can
// swap the files.
EntryBenchmark::EntryBenchmark(const JavaBaseline &java, const QString &directory)
    : m_java(java)
    , m_jobSettings(directory + QLatin1String("/job.ini"), QSettings::IniFormat)
    , m_baselineSettings(directory + QLatin1String("/baseline.ini"), QSettings::IniFormat)
    , m_job(&m_jobSettings)
    , m_baseline(&m_baselineSettings)
{ }

void EntryBenchmark::setIterationScale(double scale)
{
    m_scale = scale;
}

// The counter runs the function it is given and returns the number of Java calls. Without one, the
// measurements skip their extra counting run.
void EntryBenchmark::setJavaCallCounter(std::function<int(const std::function<void()> &)> counter)
{
    m_countJavaCalls = std::move(counter);
}

QString EntryBenchmark::errorString() const
{
    return m_error;
}

// Keeps the first message, since later failures tend to follow from it, and returns false so that
// callers can fail and return in one statement.
bool EntryBenchmark::fail(const QString &message)
{
    if (m_error.isEmpty())
        m_error = message;
    return false;
}

int EntryBenchmark::iterations(int count) const
{
    return std::max(1, int(std::lround(count * m_scale)));
}

bool EntryBenchmark::warmUp()
{
    const QByteArray data = randomBytes(32);
    // plantEntry() copies this pair, so it must exist before the first delete. clearEntry() does
    // not remove it.
    if (m_java.write(templateAlias, data) < 0)
        return fail(QStringLiteral("The Java baseline could not create a key pair"));

    // The Java methods that jobs call through JNI are compiled on their own,
    // not inlined into a caller, and reach their final code only after some
    // thousands of calls and a few seconds. Settings files in memory, where the
    // system has a tmpfs, keep the disk from making that wait longer.
    QTemporaryDir fastDirectory(QStringLiteral("/dev/shm/credvault-bench-XXXXXX"));
    // Without a usable /dev/shm the temporary directory is invalid, and the warm-up files go
    // beside the job's own file under other names.
    const QString directory =
        fastDirectory.isValid() ? fastDirectory.path() : QFileInfo(m_jobSettings.fileName()).path();
    // Declared after the temporary directory, so that both settings objects are destroyed, and
    // write what is pending, before the directory is removed.
    QSettings jobSettings(directory + QLatin1String("/warm-up-job.ini"), QSettings::IniFormat);
    QSettings baselineSettings(directory + QLatin1String("/warm-up-baseline.ini"), QSettings::IniFormat);
    m_job = &jobSettings;
    m_baseline = &baselineSettings;
    const bool warm = warmUpLoop(data);
    // The pointers have to go back on failure too, because the settings they point to end with
    // this method. clearEntry() comes after that, so it clears the real files along with the key
    // pairs.
    m_job = &m_jobSettings;
    m_baseline = &m_baselineSettings;
    clearEntry();
    return warm;
}

bool EntryBenchmark::warmUpLoop(const QByteArray &data)
{
    clearEntry();
    QElapsedTimer timer;
    timer.start();
    const int writes = iterations(5000);
    // Runs until both the count and the time are reached: at a scale of 1 that is at least 5000
    // writes and at least 5000 ms, at 0.1 it is 500 of each.
    for (int run = 0; run < writes || timer.elapsed() < m_scale * 5000; ++run) {
        // The job writes first, so that storedRecord() has a record for the baseline to store.
        if (!runWrite(data, nullptr) || !baselineWrite(data, storedRecord(), nullptr))
            return false;
        // Reads cost a private-key operation each: every other run is enough.
        if (run % 2 == 0 && (!runRead(data, nullptr) || !baselineRead(storedRecord(), nullptr)))
            return false;
        // Comes last in the run because it leaves the job's entry with a copied key pair that did
        // not encrypt the record. The write that opens the next run repairs this before anything
        // is read.
        if (run % 10 == 0 && !warmUpDelete())
            return false;
    }
    clearEntry();
    return true;
}

bool EntryBenchmark::measure(qsizetype dataSize, QList<OperationResult> *results)
{
    const Plan plan = planFor(dataSize);
    const QByteArray data = randomBytes(dataSize);
    OperationResult writeNew(QStringLiteral("write-new"), dataSize);
    OperationResult writeExisting(QStringLiteral("write-existing"), dataSize);
    OperationResult read(QStringLiteral("read"), dataSize);
    OperationResult remove(QStringLiteral("delete"), dataSize);

    // Removes the key pairs and records of earlier measurements, so that each data size starts
    // from the same state.
    clearEntry();
    // The order matters: the writes leave the key pair and record that the read needs, and the
    // delete takes its record from what is still stored. The first failure skips the rest.
    const bool measured = measureWriteNew(data, iterations(plan.writeNew), &writeNew)
        && measureWriteExisting(data, iterations(plan.writeExisting), &writeExisting)
        && measureRead(data, iterations(plan.read), &read)
        && measureDelete(data, iterations(plan.remove), &remove);
    clearEntry();
    // Results are handed over only when all four operations succeeded, so the caller's list gets
    // no partial set.
    if (!measured)
        return false;
    *results << writeNew << writeExisting << read << remove;
    return true;
}

bool EntryBenchmark::measureGrowth(int entries, QList<OperationResult> *results)
{
    const QByteArray data = randomBytes(32);
    OperationResult writeExisting(QStringLiteral("write-existing"), data.size(), entries);
    OperationResult read(QStringLiteral("read"), data.size(), entries);

    clearEntry();
    // The entry itself, then fillers of the same size up to the wanted count.
    if (!runWrite(data, nullptr))
        return false;
    const QByteArray record = storedRecord();
    // Both files get the same fillers, so that the two sides handle files of like size. Counting
    // starts at 1 because the measured entry is one of the total: 3 entries means filler-1 and
    // filler-2.
    for (QSettings *settings : {m_job, m_baseline}) {
        for (int filler = 1; filler < entries; ++filler) {
            const QString name = QStringLiteral("filler-%1").arg(filler);
            settings->setValue(typeKey(name), typeValue);
            settings->setValue(dataKey(name), record);
        }
        settings->sync();
    }
    // The empty alias leaves the key pairs alone; only the settings entry is needed here.
    if (!plantEntry(*m_baseline, QString(), record))
        return false;

    // Fewer runs for large files, as each one takes longer. The scale applies on top, and the
    // measuring methods add their own warm-up runs.
    const int runs = iterations(entries >= 1000 ? 40 : 100);
    const bool measured = measureWriteExisting(data, runs, &writeExisting) && measureRead(data, runs, &read);
    clearEntry();
    if (!measured)
        return false;
    *results << writeExisting << read;
    return true;
}

// Runs the job without a baseline and without warm-up runs of its own, so every successful run
// lands in samples. Only a delete has to put its entry back first, and that happens before
// runJob() starts its clock.
bool EntryBenchmark::repeat(const QString &operation, int runs, Samples *samples)
{
    const QByteArray data = randomBytes(32);
    clearEntry();
    if (!runWrite(data, nullptr))
        return false;
    const QByteArray record = storedRecord();
    for (int run = 0; run < runs; ++run) {
        bool done = false;
        if (operation == QLatin1String("write-existing"))
            done = runWrite(data, samples);
        else if (operation == QLatin1String("read"))
            done = runRead(data, samples);
        else if (operation == QLatin1String("delete"))
            done = plantEntry(*m_job, jobAlias, record) && runDelete(samples);
        else
            return fail(QStringLiteral("Unknown operation %1").arg(operation));
        if (!done)
            return false;
    }
    clearEntry();
    return true;
}

// A delete of each side, each entry put back at once, so that the next run
// needs no key generation. The next write re-encrypts with the copied pair.
bool EntryBenchmark::warmUpDelete()
{
    // Read before the delete, which takes the record out of the settings; both sides are then
    // restored from this copy.
    const QByteArray record = storedRecord();
    return plantEntry(*m_job, jobAlias, record) && runDelete(nullptr) && plantEntry(*m_job, jobAlias, record)
        && plantEntry(*m_baseline, baselineAlias, record) && baselineDelete(nullptr)
        && plantEntry(*m_baseline, baselineAlias, record);
}

// Each step removes the key pair before its timer starts, so the timed write has to create a new
// one but is not charged for the removal. The settings record stays, which matters on odd runs:
// there the baseline goes first and stores the record of the run before. Run 0 starts with the
// job, so a record exists by then.
bool EntryBenchmark::measureWriteNew(const QByteArray &data, int iterations, OperationResult *result)
{
    const int warmUp = 1;
    for (int run = 0; run < warmUp + iterations; ++run) {
        const bool timed = run >= warmUp;
        const bool done = alternate(
            run,
            [&] { return m_java.removeKeyPair(jobAlias) && runWrite(data, timed ? &result->job : nullptr); },
            [&] {
                return m_java.removeKeyPair(baselineAlias)
                    && baselineWrite(data, storedRecord(), timed ? result : nullptr);
            });
        if (!done)
            return false;
    }
    if (m_countJavaCalls) {
        // The timed runs left a key pair behind; without this the count would be that of a write
        // to an existing entry.
        m_java.removeKeyPair(jobAlias);
        result->javaCalls = m_countJavaCalls([&] { runWrite(data, nullptr); });
    }
    return true;
}

bool EntryBenchmark::measureWriteExisting(const QByteArray &data, int iterations, OperationResult *result)
{
    // These runs also absorb the creation of a missing key pair, which would otherwise count as a
    // write to an existing entry.
    const int warmUp = warmUpRuns(iterations);
    for (int run = 0; run < warmUp + iterations; ++run) {
        const bool timed = run >= warmUp;
        // The job's first write creates the key pair when there is none.
        const bool done = alternate(
            run, [&] { return runWrite(data, timed ? &result->job : nullptr); },
            [&] { return baselineWrite(data, storedRecord(), timed ? result : nullptr); });
        if (!done)
            return false;
    }
    if (m_countJavaCalls)
        result->javaCalls = m_countJavaCalls([&] { runWrite(data, nullptr); });
    return true;
}

bool EntryBenchmark::measureRead(const QByteArray &data, int iterations, OperationResult *result)
{
    // The baseline decrypts this record with the job's key pair, so nothing may replace that pair
    // or rewrite the entry while the reads run.
    const QByteArray record = storedRecord();
    // Gives the baseline's file the same record, so that both sides look up equal data.
    if (!plantEntry(*m_baseline, QString(), record))
        return false;
    const int warmUp = warmUpRuns(iterations);
    for (int run = 0; run < warmUp + iterations; ++run) {
        const bool timed = run >= warmUp;
        const bool done = alternate(
            run, [&] { return runRead(data, timed ? &result->job : nullptr); },
            [&] { return baselineRead(record, timed ? result : nullptr); });
        if (!done)
            return false;
    }
    if (m_countJavaCalls)
        result->javaCalls = m_countJavaCalls([&] { runRead(data, nullptr); });
    return true;
}

// Each run plants its entry again outside the timing. The planted key pair is a copy of the
// template and does not match the record, so such an entry serves for deleting, not for reading.
bool EntryBenchmark::measureDelete(const QByteArray &data, int iterations, OperationResult *result)
{
    Q_UNUSED(data)
    const QByteArray record = storedRecord();
    const int warmUp = warmUpRuns(iterations);
    for (int run = 0; run < warmUp + iterations; ++run) {
        const bool timed = run >= warmUp;
        const bool done = alternate(
            run,
            [&] { return plantEntry(*m_job, jobAlias, record) && runDelete(timed ? &result->job : nullptr); },
            [&] {
                return plantEntry(*m_baseline, baselineAlias, record)
                    && baselineDelete(timed ? result : nullptr);
            });
        if (!done)
            return false;
    }
    if (m_countJavaCalls) {
        // The last timed delete removed the entry, so the counted one needs a new one.
        plantEntry(*m_job, jobAlias, record);
        result->javaCalls = m_countJavaCalls([&] { runDelete(nullptr); });
    }
    return true;
}

bool EntryBenchmark::runWrite(const QByteArray &data, Samples *samples)
{
    return runJob(
        [&] {
            auto *job = new WritePasswordJob(service);
            job->setKey(key);
            job->setSettings(m_job);
            job->setBinaryData(data);
            return job;
        },
        samples);
}

bool EntryBenchmark::runRead(const QByteArray &expected, Samples *samples)
{
    QByteArray data;
    const bool succeeded = runJob(
        [&] {
            auto *job = new ReadPasswordJob(service);
            job->setKey(key);
            job->setSettings(m_job);
            return job;
        },
        samples, &data);
    // Compared after the job's time was taken, so checking 1 MiB does not count as part of the
    // read.
    if (succeeded && data != expected)
        return fail(QStringLiteral("A read job returned other data than was written"));
    return succeeded;
}

bool EntryBenchmark::runDelete(Samples *samples)
{
    return runJob(
        [&] {
            auto *job = new DeletePasswordJob(service);
            job->setKey(key);
            job->setSettings(m_job);
            return job;
        },
        samples);
}

// Times a job as a caller sees it: from its construction to its finished signal.
// Auto-deletion follows outside the timing, when control is back in an event loop.
bool EntryBenchmark::runJob(const std::function<Job *()> &makeJob, Samples *samples, QByteArray *readData)
{
    // The locals are captured by reference, and the connection ends with the loop, its context
    // object. quit() has no effect before exec(), so the job must emit finished after start() has
    // returned.
    QEventLoop loop;
    QElapsedTimer timer;
    qint64 elapsed = 0;
    Error error = NoError;
    QString message;
    const char *kind = "";

    deliverPendingEvents();
    timer.start();
    Job *job = makeJob();
    QObject::connect(job, &Job::finished, &loop, [&](Job *finished) {
        // The clock is read first, so that copying the results is not timed. They are copied here
        // because the job may be deleted by the time they are checked.
        elapsed = timer.nsecsElapsed();
        error = finished->error();
        message = finished->errorString();
        kind = finished->metaObject()->className();
        // The cast relies on readData being passed for read jobs alone, as runRead() does.
        if (readData)
            *readData = static_cast<ReadPasswordJob *>(finished)->binaryData();
        loop.quit();
    });
    job->start();
    loop.exec();
    deliverPendingEvents();

    if (error != NoError)
        return fail(
            QStringLiteral("A %1 failed: %2 (%3)").arg(QString::fromLatin1(kind), message).arg(int(error)));
    // A failed run has returned by now, so it leaves no sample.
    if (samples)
        samples->add(elapsed);
    return true;
}

// Adds two separately timed parts: the Java call, which reports its own time or a negative value
// on failure, and the settings work. The record comes from the job's last write, so the baseline
// stores as many bytes as the job did.
bool EntryBenchmark::baselineWrite(const QByteArray &data, const QByteArray &record, OperationResult *result)
{
    deliverPendingEvents();
    const qint64 java = m_java.write(baselineAlias, data);
    if (java < 0)
        return fail(QStringLiteral("The Java baseline of a write failed"));

    QElapsedTimer timer;
    timer.start();
    m_baseline->setValue(typeKey(key), typeValue);
    m_baseline->setValue(dataKey(key), record);
    // Inside the timing, since without it QSettings would put off writing the file until later.
    m_baseline->sync();
    const qint64 settings = timer.nsecsElapsed();
    if (m_baseline->status() != QSettings::NoError)
        return fail(QStringLiteral("The settings baseline could not write its file"));

    if (result)
        result->addBaseline(java, settings);
    return true;
}

bool EntryBenchmark::baselineRead(const QByteArray &record, OperationResult *result)
{
    deliverPendingEvents();
    // Uses the job's key pair, not the baseline's, because the job encrypted the record.
    const qint64 java = m_java.read(jobAlias, record);
    if (java < 0)
        return fail(QStringLiteral("The Java baseline of a read failed"));

    QElapsedTimer timer;
    timer.start();
    const QByteArray stored = m_baseline->value(dataKey(key)).toByteArray();
    const QString type = m_baseline->value(typeKey(key)).toString();
    const qint64 settings = timer.nsecsElapsed();
    // Checked after the clock was read. It catches a missing or cut-off entry, which would make
    // the baseline look too fast.
    if (stored.size() != record.size() || type != typeValue)
        return fail(QStringLiteral("The settings baseline read something else than it wrote"));

    if (result)
        result->addBaseline(java, settings);
    return true;
}

bool EntryBenchmark::baselineDelete(OperationResult *result)
{
    deliverPendingEvents();
    const qint64 java = m_java.remove(baselineAlias);
    if (java < 0)
        return fail(QStringLiteral("The Java baseline of a delete failed"));

    QElapsedTimer timer;
    timer.start();
    m_baseline->remove(typeKey(key));
    m_baseline->remove(dataKey(key));
    m_baseline->sync();
    const qint64 settings = timer.nsecsElapsed();
    if (m_baseline->status() != QSettings::NoError)
        return fail(QStringLiteral("The settings baseline could not write its file"));

    if (result)
        result->addBaseline(java, settings);
    return true;
}

// Puts an entry in place without a job: a copy of the template key pair under
// alias (none when alias is empty) and the record in settings.
bool EntryBenchmark::plantEntry(QSettings &settings, const QString &alias, const QByteArray &record)
{
    if (!alias.isEmpty() && !m_java.copyKeyPair(templateAlias, alias))
        return fail(QStringLiteral("Could not copy the template key pair"));
    settings.setValue(typeKey(key), typeValue);
    settings.setValue(dataKey(key), record);
    // Writes the change now, so that a later timed step does not pay for it, and brings status()
    // up to date for the check below.
    settings.sync();
    if (settings.status() != QSettings::NoError)
        return fail(QStringLiteral("Could not write %1").arg(settings.fileName()));
    return true;
}

// Empties whichever files m_job and m_baseline point to, fillers included. The template key pair
// stays for later deletes.
void EntryBenchmark::clearEntry()
{
    m_java.removeKeyPair(jobAlias);
    m_java.removeKeyPair(baselineAlias);
    for (QSettings *settings : {m_job, m_baseline}) {
        settings->clear();
        settings->sync();
    }
}

// The encrypted record as the job stored it, or an empty array when there is no entry.
QByteArray EntryBenchmark::storedRecord()
{
    return m_job->value(dataKey(key)).toByteArray();
}

} // namespace Credvault::Bench
