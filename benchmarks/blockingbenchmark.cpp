// SPDX-License-Identifier: BSD-3-Clause
//
// credvault-blocking: how long a job blocks the thread it belongs to, with
// background execution off and on. A zero-interval timer ticks on the job's
// thread while the job runs; the longest gap between ticks (or between the
// start and the first tick, or the last tick and finished) is the longest
// block. Also times the cross-process settings lock that every job takes, and
// the longest gap of the timer with no job, idle and beside busy threads: the
// floor that the machine's scheduler sets. Then times jobs with background
// execution off and on, alternating, with nothing else on the job's thread:
// what the hand-over to the worker and back costs (--on-off: that alone).
// Prints Markdown tables.

#include <credvault.h>
#include <hostplatform.h>

#include "processlock.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using namespace Credvault;

namespace {

enum class Operation { NewEntryWrite, Rewrite, Read, Delete };

struct Sample
{
    double jobMicroseconds = 0;
    double longestBlockMicroseconds = 0;
};

// The job's time alone: nothing else runs on its thread, which sleeps in its
// event loop until the job's next step is due.
double runJobIdle(Job *job)
{
    QEventLoop loop;
    QElapsedTimer clock;
    qint64 elapsed = 0;
    QObject::connect(job, &Job::finished, &loop, [&] {
        elapsed = clock.nsecsElapsed();
        loop.quit();
    });
    job->setAutoDelete(false);
    clock.start();
    job->start();
    loop.exec();
    if (job->error() != NoError)
        qFatal("job failed: %s", qPrintable(job->errorString()));
    delete job;
    return elapsed / 1000.0;
}

Sample runJob(Job *job)
{
    QEventLoop loop;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    const auto tick = [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    };
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, tick);
    QObject::connect(job, &Job::finished, &loop, [&] {
        tick();
        loop.quit();
    });
    job->setAutoDelete(false);
    clock.start();
    ticker.start();
    job->start();
    loop.exec();
    ticker.stop();
    const Sample sample {clock.nsecsElapsed() / 1000.0, longest / 1000.0};
    if (job->error() != NoError)
        qFatal("job failed: %s", qPrintable(job->errorString()));
    delete job;
    return sample;
}

std::unique_ptr<Job> makeJob(Operation operation, const QString &key, const QByteArray &data,
                             QSettings *settings)
{
    std::unique_ptr<Job> job;
    switch (operation) {
    case Operation::NewEntryWrite:
    case Operation::Rewrite: {
        auto *write = new WritePasswordJob(QStringLiteral("org.example.blocking"));
        write->setBinaryData(data);
        job.reset(write);
        break;
    }
    case Operation::Read:
        job.reset(new ReadPasswordJob(QStringLiteral("org.example.blocking")));
        break;
    case Operation::Delete:
        job.reset(new DeletePasswordJob(QStringLiteral("org.example.blocking")));
        break;
    }
    job->setKey(key);
    job->setSettings(settings);
    return job;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

// Median job time and the longest block seen over the runs.
Sample measure(Operation operation, qsizetype size, QSettings *settings, int runs)
{
    const QByteArray data(size, 'x');
    QList<double> jobTimes;
    double longestBlock = 0;
    for (int run = 0; run < runs; ++run) {
        const QString key = QStringLiteral("entry-%1").arg(run);
        if (operation != Operation::NewEntryWrite)
            runJob(makeJob(Operation::NewEntryWrite, key, data, settings).release());
        const Sample sample = runJob(makeJob(operation, key, data, settings).release());
        jobTimes.append(sample.jobMicroseconds);
        longestBlock = std::max(longestBlock, sample.longestBlockMicroseconds);
        if (operation != Operation::Delete)
            runJob(makeJob(Operation::Delete, key, data, settings).release());
    }
    return {median(jobTimes), longestBlock};
}

// The longest gap of the same timer over @p milliseconds with no job at all,
// while @p busyThreads other threads of the process keep a core busy each:
// what the machine's scheduler alone makes the thread wait.
double schedulingBlockMicroseconds(int busyThreads, int milliseconds)
{
    std::atomic<bool> stop {false};
    std::vector<std::thread> busy;
    for (int i = 0; i < busyThreads; ++i) {
        busy.emplace_back([&stop] {
            volatile quint64 spins = 0;
            while (!stop.load(std::memory_order_relaxed))
                spins = spins + 1;
        });
    }
    QEventLoop loop;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
        if (now >= qint64(milliseconds) * 1000000)
            loop.quit();
    });
    clock.start();
    ticker.start();
    loop.exec();
    stop.store(true);
    for (std::thread &thread : busy)
        thread.join();
    return longest / 1000.0;
}

// Median job times with background execution off and on, the two
// alternating from one run to the next, on one entry of 32 bytes.
std::pair<double, double> measureOnAgainstOff(Operation operation, QSettings *settings, int runs)
{
    const QByteArray data(32, 'x');
    const QString key = QStringLiteral("idle");
    setBackgroundExecution(false);
    runJobIdle(makeJob(Operation::NewEntryWrite, key, data, settings).release());
    QList<double> times[2];
    // A few runs of each first, untimed.
    const int warmUp = 10;
    for (int run = 0; run < warmUp + runs; ++run) {
        for (const bool background : {run % 2 == 0, run % 2 != 0}) {
            setBackgroundExecution(background);
            const double time = runJobIdle(makeJob(operation, key, data, settings).release());
            if (run >= warmUp)
                times[background].append(time);
        }
    }
    setBackgroundExecution(false);
    runJobIdle(makeJob(Operation::Delete, key, data, settings).release());
    return {median(times[0]), median(times[1])};
}

double lockMicroseconds(const QString &settingsFile)
{
    constexpr int rounds = 10000;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < rounds; ++i) {
        ProcessLock lock;
        lock.tryLock(settingsFile + QStringLiteral(".credvault.lock"));
    }
    return clock.nsecsElapsed() / 1000.0 / rounds;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const bool quick = app.arguments().contains(QStringLiteral("--quick"));
    QTemporaryDir dir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath(QStringLiteral("user")));
    QSettings callers(dir.filePath(QStringLiteral("callers.ini")), QSettings::IniFormat);

    QTextStream out(stdout);
    // --on-off: only the job times with background execution off and on.
    const bool onOffOnly = app.arguments().contains(QStringLiteral("--on-off"));
    if (!onOffOnly)
        out << "| Job | Data | Settings | Off: job median | Off: longest block | On: job median | On: "
               "longest block |\n"
            << "|---|--:|---|--:|--:|--:|--:|\n";
    const QList<std::pair<Operation, const char *>> operations {
        {Operation::NewEntryWrite, "write, new entry"},
        {Operation::Rewrite, "write, existing entry"},
        {Operation::Read, "read"},
        {Operation::Delete, "delete"}};
    for (const auto &[operation, name] :
         onOffOnly ? QList<std::pair<Operation, const char *>>() : operations) {
        for (const qsizetype size : {qsizetype(32), qsizetype(1024 * 1024)}) {
            for (QSettings *settings : {static_cast<QSettings *>(nullptr), &callers}) {
                const int runs = operation == Operation::NewEntryWrite ? (quick ? 2 : 5) : (quick ? 5 : 20);
                Sample results[2];
                for (const bool background : {false, true}) {
                    setBackgroundExecution(background);
                    results[background] = measure(operation, size, settings, runs);
                }
                out << "| " << name << " | " << (size == 32 ? "32 B" : "1 MiB") << " | "
                    << (settings ? "caller's" : "per service") << " | "
                    << QString::number(results[0].jobMicroseconds, 'f', 0) << " | "
                    << QString::number(results[0].longestBlockMicroseconds, 'f', 0) << " | "
                    << QString::number(results[1].jobMicroseconds, 'f', 0) << " | "
                    << QString::number(results[1].longestBlockMicroseconds, 'f', 0) << " |\n";
                out.flush();
            }
        }
    }
    out << (onOffOnly ? "" : "\n")
        << "Background execution on against off, the job's thread idle, the two alternating (32 B, "
        << (quick ? 60 : 300) << " runs each; µs):\n\n"
        << "| Job | Settings | Off: job median | On: job median | On / off |\n"
        << "|---|---|--:|--:|--:|\n";
    for (const auto &[operation, name] :
         {std::pair(Operation::Rewrite, "write, existing entry"), std::pair(Operation::Read, "read")}) {
        for (QSettings *settings : {static_cast<QSettings *>(nullptr), &callers}) {
            const auto [off, on] = measureOnAgainstOff(operation, settings, quick ? 60 : 300);
            out << "| " << name << " | " << (settings ? "caller's" : "per service") << " | "
                << QString::number(off, 'f', 0) << " | " << QString::number(on, 'f', 0) << " | "
                << QString::number(on / off, 'f', 2) << " |\n";
            out.flush();
        }
    }
    if (onOffOnly)
        return 0;
    out << "\nTimes in µs. Settings lock taken and released, per job: "
        << QString::number(lockMicroseconds(callers.fileName()), 'f', 1) << " µs\n";
    // The floor that the machine sets: the same timer's longest gap with no job.
    out << "Longest gap of the timer alone over 2 s, no job: idle "
        << QString::number(schedulingBlockMicroseconds(0, 2000), 'f', 0) << " µs; one other busy thread "
        << QString::number(schedulingBlockMicroseconds(1, 2000), 'f', 0) << " µs; "
        << QThread::idealThreadCount() << " other busy threads "
        << QString::number(schedulingBlockMicroseconds(QThread::idealThreadCount(), 2000), 'f', 0) << " µs\n";
    return 0;
}
