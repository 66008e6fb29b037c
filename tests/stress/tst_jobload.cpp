// SPDX-License-Identifier: BSD-3-Clause
//
// 100,000 jobs of every kind through the one job queue, with jobs deleted at
// random before they reach the queue, while they wait in it and while they
// run: nothing crashes, every job that is not deleted reports exactly once
// and with the right result, and the heap does not grow with the job count.

#include "backendfixture.h"
#include "testjob.h"

#include <QFile>

#include <malloc.h>

#include <map>
#include <random>
#include <vector>

using namespace Credvault;

namespace {

constexpr quint64 defaultSeed = 0x4c4f4144u;
constexpr int batchSize = 1000;
constexpr int batchCount = 100;
constexpr int realEntries = 4;

quint64 seedFromEnvironment()
{
    bool ok = false;
    const quint64 seed = qEnvironmentVariable("CREDVAULT_LOAD_SEED").toULongLong(&ok, 0);
    return ok ? seed : defaultSeed;
}

struct MemoryUse
{
    qint64 heap = 0; // bytes allocated through malloc and not freed
    qint64 resident = 0; // the process's resident set
};

MemoryUse memoryUse()
{
    MemoryUse use;
    const struct mallinfo2 info = mallinfo2();
    use.heap = qint64(info.uordblks + info.hblkhd);
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                use.resident = line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
        }
    }
    return use;
}

enum class Kind {
    EmptyNames, // no service name and no key: refused before the backend runs
    MissingEntry, // read of an entry that was never written, in the test's settings
    MissingEntryDefaultSettings, // the same, in the service's own default settings
    DeleteMissing, // delete of an entry that was never written
    Quick, // the test's own job, finishing at once
    Held, // the test's own job, running until the test finishes or deletes it
    RealWrite,
    RealRead,
    RealDelete,
};

struct Tracked
{
    QPointer<Job> job;
    Kind kind = Kind::Quick;
    int entry = -1; // for real jobs: which entry
    QByteArray data; // for real writes: what is written
    Error expectedError = NoError; // for the kinds whose result does not depend on order
    QString expectedMessage;
    int finished = 0;
    bool deletedByTest = false;
    bool deletesAnother = false; // its finished slot deletes a job that has not run yet
    QString wrongResult;
};

} // namespace

class tst_JobLoad : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void manyJobs();

private:
    void runBatch(int batch);
    Job *makeJob(Tracked &tracked, int batch, int index);
    void finished(int index);
    void resolveHeldJob(std::size_t startedBefore);
    void deletePendingJob(std::size_t index, const char *when);
    bool isPending(std::size_t index) const;
    int below(int bound) { return int(random() % quint64(bound)); }

    BackendFixture fixture;
    std::mt19937_64 random;
    std::vector<Tracked> batch;
    // What the real entries hold, as the jobs have run so far: absent when deleted.
    std::map<int, QByteArray> stored;
    std::map<QString, int> counts;
    qint64 jobsRun = 0;
};

void tst_JobLoad::initTestCase()
{
    const quint64 seed = seedFromEnvironment();
    qInfo("load seed: 0x%llx (set CREDVAULT_LOAD_SEED to change it)", seed);
    random.seed(seed);
    fixture.reset(QStringLiteral("load"));
}

bool tst_JobLoad::isPending(std::size_t index) const
{
    const Tracked &tracked = batch[index];
    if (!tracked.job || tracked.finished > 0)
        return false;
    // A held job that has started is running, not waiting.
    if (tracked.kind == Kind::Held && static_cast<TestJob *>(tracked.job.data())->record()->runs > 0)
        return false;
    return true;
}

void tst_JobLoad::deletePendingJob(std::size_t index, const char *when)
{
    Tracked &tracked = batch[index];
    tracked.deletedByTest = true;
    delete tracked.job.data();
    ++counts[QLatin1String(when)];
}

Job *tst_JobLoad::makeJob(Tracked &tracked, int batchNumber, int index)
{
    const QString service = QStringLiteral("load");
    const int roll = below(1000);
    Job *job = nullptr;
    if (roll < 450) {
        tracked.kind = Kind::EmptyNames;
        switch (below(3)) {
        case 0:
            job = new ReadPasswordJob(QString());
            break;
        case 1:
            job = new WritePasswordJob(QString());
            break;
        default:
            job = new DeletePasswordJob(QString());
            break;
        }
        tracked.expectedError = EntryNotFound;
        tracked.expectedMessage = QStringLiteral("Both service name and key are empty");
    } else if (roll < 900) {
        tracked.kind = Kind::MissingEntry;
        job = new ReadPasswordJob(service);
        job->setKey(QStringLiteral("missing-%1").arg(index));
        job->setSettings(fixture.settings.get());
        tracked.expectedError = EntryNotFound;
        tracked.expectedMessage = QStringLiteral("Entry not found");
    } else if (roll < 930) {
        tracked.kind = Kind::MissingEntryDefaultSettings;
        job = new ReadPasswordJob(QStringLiteral("credvault-load-default"));
        job->setKey(QStringLiteral("missing"));
        tracked.expectedError = EntryNotFound;
        tracked.expectedMessage = QStringLiteral("Entry not found");
    } else if (roll < 932) {
        tracked.kind = Kind::DeleteMissing;
        job = new DeletePasswordJob(service);
        job->setKey(QStringLiteral("never-written"));
        job->setSettings(fixture.settings.get());
    } else if (roll < 980) {
        tracked.kind = Kind::Quick;
        auto *testJob = new TestJob(service);
        const bool fail = below(2) == 0;
        testJob->record()->outcome = fail ? TestJobPrivate::Fail : TestJobPrivate::Succeed;
        tracked.expectedError = fail ? OtherError : NoError;
        tracked.expectedMessage = fail ? QStringLiteral("failed") : QString();
        job = testJob;
    } else if (roll < 997) {
        tracked.kind = Kind::Held;
        auto *testJob = new TestJob(service);
        testJob->record()->outcome = TestJobPrivate::Wait;
        job = testJob;
    } else {
        // About three real jobs a batch, deletes rarer: each makes the next write generate a key pair.
        tracked.entry = below(realEntries);
        const int which = below(20);
        if (which < 9) {
            tracked.kind = Kind::RealWrite;
            tracked.data = "batch " + QByteArray::number(batchNumber) + " job " + QByteArray::number(index);
            auto *write = new WritePasswordJob(service);
            write->setBinaryData(tracked.data);
            job = write;
        } else if (which < 19) {
            tracked.kind = Kind::RealRead;
            job = new ReadPasswordJob(service);
        } else {
            tracked.kind = Kind::RealDelete;
            job = new DeletePasswordJob(service);
        }
        job->setKey(QStringLiteral("real-%1").arg(tracked.entry));
        job->setSettings(fixture.settings.get());
    }
    return job;
}

void tst_JobLoad::finished(int index)
{
    Tracked &tracked = batch[std::size_t(index)];
    ++tracked.finished;
    ++jobsRun;
    Job *job = tracked.job;
    const auto expect = [&](Error error, const QString &message) {
        if (job->error() != error || job->errorString() != message) {
            tracked.wrongResult = QStringLiteral("error %1 \"%2\", expected %3 \"%4\"")
                                      .arg(int(job->error()))
                                      .arg(job->errorString())
                                      .arg(int(error))
                                      .arg(message);
        }
    };

    static const char *const kindNames[] = {"empty names",
                                            "missing entry",
                                            "missing entry, default settings",
                                            "delete of a missing entry",
                                            "quick test job",
                                            "held test job",
                                            "real write",
                                            "real read",
                                            "real delete"};
    ++counts[QStringLiteral("ran: ") + QLatin1String(kindNames[int(tracked.kind)])];

    switch (tracked.kind) {
    case Kind::RealWrite:
        expect(NoError, QString());
        stored[tracked.entry] = tracked.data;
        break;
    case Kind::RealRead: {
        const auto entry = stored.find(tracked.entry);
        if (entry == stored.end()) {
            expect(EntryNotFound, QStringLiteral("Entry not found"));
        } else {
            expect(NoError, QString());
            if (static_cast<ReadPasswordJob *>(job)->binaryData() != entry->second)
                tracked.wrongResult = QStringLiteral("read other data");
        }
        break;
    }
    case Kind::RealDelete:
        expect(NoError, QString());
        stored.erase(tracked.entry);
        break;
    case Kind::Held:
        break;
    default:
        expect(tracked.expectedError, tracked.expectedMessage);
        break;
    }

    if (tracked.deletesAnother) {
        // Runs while this job is still the running one: the victim is waiting
        // in the queue, or has not even reached it.
        std::vector<std::size_t> pending;
        for (std::size_t i = std::size_t(index) + 1; i < batch.size() && pending.size() < 20; ++i) {
            if (isPending(i))
                pending.push_back(i);
        }
        if (!pending.empty())
            deletePendingJob(pending[std::size_t(below(int(pending.size())))],
                             "deleted before running, by another job's finished slot");
    }
}

// Ends the held job that is running, if any: first deletes some of the jobs
// queued behind it (those started before startedBefore), then finishes it or
// deletes it while it runs.
void tst_JobLoad::resolveHeldJob(std::size_t startedBefore)
{
    std::size_t held = batch.size();
    for (std::size_t i = 0; i < batch.size(); ++i) {
        const Tracked &tracked = batch[i];
        if (tracked.kind == Kind::Held && tracked.job && tracked.finished == 0
            && static_cast<TestJob *>(tracked.job.data())->record()->runs > 0) {
            held = i;
            break;
        }
    }
    if (held == batch.size())
        return;

    for (std::size_t i = held + 1; i < startedBefore && i < batch.size(); ++i) {
        if (isPending(i) && below(5) == 0)
            deletePendingJob(i, "deleted before running, while a held job runs");
    }
    Tracked &tracked = batch[held];
    if (below(2) == 0) {
        static_cast<TestJob *>(tracked.job.data())->emitFinished();
        ++counts[QStringLiteral("held, then finished")];
    } else {
        tracked.deletedByTest = true;
        delete tracked.job.data();
        ++counts[QStringLiteral("deleted while running")];
    }
}

void tst_JobLoad::runBatch(int batchNumber)
{
    batch.clear();
    batch.resize(batchSize);
    // Every few starts, a call of resolveHeldJob() follows: it runs from the
    // event loop after the starts posted before it, while a held job may be
    // running with the jobs started after it waiting in the queue. The short
    // spacing keeps that queue short: each job waiting there adds to the call
    // depth when the queue drains (see JobExecutor).
    int nextResolve = below(40);
    for (int i = 0; i < batchSize; ++i) {
        Tracked &tracked = batch[std::size_t(i)];
        Job *job = makeJob(tracked, batchNumber, i);
        tracked.job = job;
        job->setAutoDelete(below(10) != 0);
        tracked.deletesAnother = below(50) == 0;
        connect(job, &Job::finished, this, [this, i] { finished(i); });
        job->start();
        ++counts[QStringLiteral("started")];

        if (below(50) == 0)
            deletePendingJob(std::size_t(i), "deleted before its start reached the queue");
        if (i == nextResolve) {
            QMetaObject::invokeMethod(
                this, [this, i] { resolveHeldJob(std::size_t(i) + 1); }, Qt::QueuedConnection);
            nextResolve = i + 1 + below(40);
        }
    }

    // Let everything run; a held job still running at the end gets resolved.
    for (int round = 0; round < 10000; ++round) {
        QCoreApplication::processEvents();
        bool busy = false;
        for (std::size_t i = 0; i < batch.size() && !busy; ++i)
            busy = batch[i].job && batch[i].finished == 0;
        if (!busy)
            break;
        resolveHeldJob(0);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    for (std::size_t i = 0; i < batch.size(); ++i) {
        Tracked &tracked = batch[i];
        const QByteArray where =
            "batch " + QByteArray::number(batchNumber) + ", job " + QByteArray::number(qulonglong(i));
        if (tracked.deletedByTest) {
            QVERIFY2(tracked.finished == 0, where.constData());
            continue;
        }
        QVERIFY2(tracked.finished == 1,
                 (where + ": finished " + QByteArray::number(tracked.finished) + " times").constData());
        QVERIFY2(tracked.wrongResult.isEmpty(), (where + ": " + tracked.wrongResult.toUtf8()).constData());
        if (tracked.job) {
            QVERIFY2(!tracked.job->autoDelete(), (where + ": not deleted").constData());
            delete tracked.job.data();
        }
    }
}

void tst_JobLoad::manyJobs()
{
    MemoryUse afterWarmUp;
    for (int b = 0; b < batchCount; ++b) {
        runBatch(b);
        if (QTest::currentTestFailed())
            return;
        const int jobs = (b + 1) * batchSize;
        if (jobs == 10000 || jobs == 20000 || jobs == 50000 || jobs == 100000) {
            const MemoryUse use = memoryUse();
            qInfo("after %6d jobs: heap in use %7.2f MiB, resident %7.2f MiB", jobs, use.heap / 1048576.0,
                  use.resident / 1048576.0);
            if (jobs == 20000)
                afterWarmUp = use;
        }
    }

    qInfo("%lld jobs finished; %d started", jobsRun, counts[QStringLiteral("started")]);
    for (const auto &[what, count] : counts)
        qInfo("  %6d  %s", count, qPrintable(what));

#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's allocator keeps freed memory in quarantine, and
    // mallinfo2() does not see its heap: neither figure tells anything here.
    QSKIP("memory use is not measured under AddressSanitizer");
#endif
    // A job that left anything behind would add up over 80,000 jobs; a
    // generous bound leaves room for the JVM's and the allocator's own ups and downs.
    const MemoryUse atEnd = memoryUse();
    QVERIFY2(atEnd.heap - afterWarmUp.heap < 8 * 1024 * 1024,
             qPrintable(QStringLiteral("heap grew by %1 bytes").arg(atEnd.heap - afterWarmUp.heap)));
    // The Java heap fills its reserved pages as the JVM goes, whatever the
    // jobs do; the resident set tells something only when the JVM touched all
    // of its heap at start-up (-XX:+AlwaysPreTouch, as ctest runs this test).
    if (!qEnvironmentVariable("JAVA_TOOL_OPTIONS").contains(QLatin1String("-XX:+AlwaysPreTouch"))) {
        qInfo("resident set not checked: the JVM does not pre-touch its heap");
        return;
    }
    QVERIFY2(atEnd.resident - afterWarmUp.resident < 32 * 1024 * 1024,
             qPrintable(
                 QStringLiteral("resident set grew by %1 bytes").arg(atEnd.resident - afterWarmUp.resident)));
}

QTEST_GUILESS_MAIN(tst_JobLoad)
#include "tst_jobload.moc"
