// SPDX-License-Identifier: BSD-3-Clause
//
// credvault-bench: what the jobs cost beyond the Keystore, cipher and settings
// work they must do, how the queue scales, and how the settings file grows.
// Prints a Markdown report and writes the same figures as JSON.

#include "entrybenchmark.h"
#include "javabaseline.h"
#include "queuebenchmark.h"
#include "report.h"

#include <hostplatform.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

using namespace Credvault::Bench;

namespace {

// Runs the benchmark from the command line. main() checks the options, the JVM and the baseline
// jar, makes a temporary directory for the settings files, and then lets the queue, job and growth
// measurements fill one Report, which is printed and written out at the end. The queue part has to
// come before anything that warms up or uses Java. Progress and errors go to stderr, so that
// stdout carries only the results. A failed step ends the run with exit code 1.
QTextStream &progress()
{
    static QTextStream stream(stderr);
    return stream;
}

bool writeFile(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    // A short write counts as a failure, just like a file that can't be opened.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(contents) != contents.size()) {
        progress() << "Could not write " << path << Qt::endl;
        return false;
    }
    return true;
}

// Without a valueName, the option gets a null value name and is a plain flag that takes no
// argument, as --quick is.
QCommandLineOption option(const char *name, const char *description, const char *valueName = nullptr,
                          const QString &defaultValue = QString())
{
    return QCommandLineOption(QString::fromLatin1(name), QString::fromLatin1(description),
                              QString::fromLatin1(valueName), defaultValue);
}

// Counts the Java calls that one run makes, where the host platform can.
void countJavaCalls(EntryBenchmark *entries, Report *report)
{
#ifdef CREDVAULT_HOST_JNI_HOOKS
    // In a run of its own: counting is not free.
    entries->setJavaCallCounter([](const std::function<void()> &run) {
        // The reset comes first and counting stops before the total is read, so the number covers
        // run() alone.
        Credvault::HostPlatform::resetJavaCallCount();
        Credvault::HostPlatform::setJavaCallCounting(true);
        run();
        Credvault::HostPlatform::setJavaCallCounting(false);
        return int(Credvault::HostPlatform::javaCallCount());
    });
    report->javaCallsCounted = true;
#else
    Q_UNUSED(entries)
    Q_UNUSED(report)
#endif
}

// Adds the job results for each data size, then the growth results for each entry count. It stops
// at the first failure and returns false; the caller then prints the reason from
// entries.errorString(). A part that was not asked for is skipped and doesn't count as a failure.
bool measureEntries(EntryBenchmark &entries, bool jobs, bool growth, Report *report)
{
    for (const qsizetype size : {32, 4 * 1024, 64 * 1024, 1024 * 1024}) {
        if (!jobs)
            break;
        progress() << "Jobs on " << size << " bytes" << Qt::endl;
        if (!entries.measure(size, &report->operations))
            return false;
    }
    for (const int count : {10, 100, 1000}) {
        if (!growth)
            break;
        progress() << "Settings file with " << count << " entries" << Qt::endl;
        if (!entries.measureGrowth(count, &report->growth))
            return false;
    }
    return true;
}

// Waits until the JVM's compilers have been idle for half a second (five
// seconds at most): on two cores, their start-up work would be timed too.
void waitForIdleCompiler()
{
    QElapsedTimer waited;
    waited.start();
    qint64 last = JavaBaseline::compilationMilliseconds();
    // A negative reading ends the wait at once. The time is checked before each sleep, so the last
    // round may end a little after the five seconds.
    while (last >= 0 && waited.elapsed() < 5000) {
        QThread::msleep(500);
        const qint64 now = JavaBaseline::compilationMilliseconds();
        // Equal totals half a second apart mean that no compilation time was added in between.
        if (now == last)
            return;
        last = now;
    }
}

// Lets the JVM settle, warms up each kind, then appends one result per kind and job count to the
// report. The settings object must outlive the call, as the jobs of one kind read through it.
void measureQueue(QSettings *settings, bool quick, Report *report)
{
    waitForIdleCompiler();
    QueueBenchmark queue(settings);
    const auto kinds = {QueueBenchmark::EmptyGuard, QueueBenchmark::MissingEntry,
                        QueueBenchmark::MissingEntryPerService, QueueBenchmark::QtFloor};
    // One run of each kind first, untimed: code and allocator warm up.
    for (const auto kind : kinds)
        queue.measure(kind, 10000, 1);
    for (const auto kind : kinds) {
        for (const int jobs : {1000, 10000, 100000}) {
            progress() << "Queue: " << jobs << " jobs, " << QueueBenchmark::kindName(kind) << Qt::endl;
            // Fewer runs for larger counts keep the total time in bounds: 40 runs of 1000 jobs, 10
            // of 10000 and 5 of 100000. A quick look makes a single run of each.
            const int runs = quick ? 1 : (jobs >= 100000 ? 5 : jobs >= 10000 ? 10 : 40);
            report->queue.append(queue.measure(kind, jobs, runs));
        }
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("credvault-bench"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Measures what Credvault's jobs cost beyond their work."));
    parser.addHelpOption();
    const auto jsonOption = option("json", "Write the figures as JSON to <file>.", "file",
                                   QStringLiteral("credvault-bench.json"));
    const auto markdownOption = option("markdown", "Also write the Markdown report to <file>.", "file");
    const auto quickOption = option("quick", "A fifth of the runs: a quick look, not figures to keep.");
    const auto onlyOption = option("only", "Run one part only: jobs, growth or queue.", "part");
    const auto settingsOption =
        option("settings-dir",
               "Keep the settings files in a new directory under <dir>. A tmpfs such as /dev/shm takes the "
               "disk out of the figures.",
               "dir", QDir::tempPath());
    const auto repeatOption =
        option("repeat",
               "Only run jobs of <operation> (write-existing, read or delete) on 32 bytes, "
               "for a profiler.",
               "operation");
    const auto runsOption = option("runs", "How many jobs --repeat runs.", "count", QStringLiteral("2000"));
    const auto jarOption = option("baseline-jar", "The jar with the Java baseline.", "file",
                                  QStringLiteral(CREDVAULT_BENCH_JAR));
    parser.addOptions({jsonOption, markdownOption, quickOption, onlyOption, settingsOption, repeatOption,
                       runsOption, jarOption});
    parser.process(app);

    const QString only = parser.value(onlyOption);
    const bool jobs = only.isEmpty() || only == QLatin1String("jobs");
    const bool growth = only.isEmpty() || only == QLatin1String("growth");
    const bool queue = only.isEmpty() || only == QLatin1String("queue");
    // An empty --only selects all three parts. An unknown name selects none, and showHelp() then
    // prints the usage and exits with code 2.
    if (!jobs && !growth && !queue)
        parser.showHelp(2);
    const bool quick = parser.isSet(quickOption);

    const JavaBaseline java(parser.value(jarOption));
    // A JVM error is reported ahead of the baseline's own, since the baseline can't work without a
    // JVM.
    if (!Credvault::HostPlatform::lastJvmError().isEmpty()) {
        progress() << Credvault::HostPlatform::lastJvmError() << Qt::endl;
        return 1;
    }
    if (!java.isValid()) {
        progress() << java.errorString() << Qt::endl;
        return 1;
    }
    // The directory is removed with its contents when main() returns. It is declared before the
    // benchmarks and settings objects that use it, so it is destroyed after them.
    QTemporaryDir directory(parser.value(settingsOption) + QLatin1String("/credvault-bench-XXXXXX"));
    if (!directory.isValid()) {
        progress() << "Could not create a directory in " << parser.value(settingsOption) << Qt::endl;
        return 1;
    }

    Report report;
    // Called before any measurement, because it records the load average that the report shows as
    // "before".
    report.describeEnvironment(JavaBaseline::javaVersion(), directory.path());
    EntryBenchmark entries(java, directory.path());
    if (quick)
        entries.setIterationScale(0.2);
    countJavaCalls(&entries, &report);

    // The queue first: before any Java work, no compiler thread of the JVM
    // allocates or frees native memory while the heap is being watched.
    if (queue && !parser.isSet(repeatOption)) {
        // The settings of the jobs without a settings object of the caller's
        // go into the same directory.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, directory.path());
        QSettings queueSettings(directory.filePath(QStringLiteral("queue.ini")), QSettings::IniFormat);
        // Must be created after setPath(), which has no effect on QSettings objects that already
        // exist.
        QSettings serviceSettings(QueueBenchmark::service(), QString());
        // Both files hold another entry, as an application's would.
        for (QSettings *settings : {&queueSettings, &serviceSettings}) {
            settings->setValue(QStringLiteral("other/type"), QStringLiteral("Binary"));
            settings->setValue(QStringLiteral("other/data"), QByteArray(300, 'x'));
            // Writes the entry to disk now, so that other QSettings objects for the file find it
            // and no delayed write falls into the timing.
            settings->sync();
        }
        measureQueue(&queueSettings, quick, &report);
    }
    // A run of the queue alone needs no warm-up, since its jobs finish without Java.
    if (jobs || growth || parser.isSet(repeatOption)) {
        progress() << "Warming up" << Qt::endl;
        if (!entries.warmUp()) {
            progress() << entries.errorString() << Qt::endl;
            return 1;
        }
    }
    // This mode prints one line of statistics and returns, so it writes neither the Markdown
    // report nor the JSON file.
    if (parser.isSet(repeatOption)) {
        Samples samples;
        if (!entries.repeat(parser.value(repeatOption), parser.value(runsOption).toInt(), &samples)) {
            progress() << entries.errorString() << Qt::endl;
            return 1;
        }
        QTextStream(stdout) << parser.value(repeatOption) << ": " << samples.count() << " jobs, median "
                            << samples.median() << " µs, p95 " << samples.percentile95() << " µs" << Qt::endl;
        return 0;
    }
    if (!measureEntries(entries, jobs, growth, &report)) {
        progress() << entries.errorString() << Qt::endl;
        return 1;
    }

    // Has to precede both markdown() and json(), or the load average after the run would be absent
    // from them.
    report.noteFinalLoad();
    const QString markdown = report.markdown();
    QTextStream(stdout) << markdown;
    bool written = writeFile(parser.value(jsonOption), QJsonDocument(report.json()).toJson());
    // writeFile() stands to the left of && so that the Markdown file is still attempted when the
    // JSON failed; the exit code then reports the failure all the same.
    if (parser.isSet(markdownOption))
        written = writeFile(parser.value(markdownOption), markdown.toUtf8()) && written;
    return written ? 0 : 1;
}
