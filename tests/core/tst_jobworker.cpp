// SPDX-License-Identifier: BSD-3-Clause
//
// A job's phases without a JVM: the work's output reaches the apply phase on
// the job's thread; a deleted job's apply is dropped, its work is told and
// holds up the next job, whichever way that one runs; jobs' work runs one at a
// time, in order; a job started again from its finished slot runs again.
// Under ThreadSanitizer these also show that the hand-over orders the threads.

#include "jobexecutor.h"
#include "jobprivate.h"

#include <QPointer>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

using namespace Credvault;

namespace {

// Holds work on the worker until the test opens it.
struct Gate
{
    std::atomic<int> entered {0};
    std::atomic<bool> open {false};

    void pass()
    {
        ++entered;
        while (!open.load(std::memory_order_acquire))
            QThread::msleep(1);
    }
};

// Plain memory, handed over by value and guarded by nothing but the hand-over.
struct Output
{
    std::vector<int> values;
    std::string text;
    QThread *workThread = nullptr;
    bool toldDeleted = false;
};

// What a job's phases saw, kept by the test: it outlives a deleted job.
struct Trace
{
    std::atomic<int> inside {0};
    std::atomic<int> mostInside {0};
    QList<int> workOrder; // appended on the worker, read once the jobs are done
    QList<int> applied;
    QList<bool> appliedIntact;
    QSet<QThread *> workThreads;
    QSet<QThread *> applyThreads;
};

class PhasesJobPrivate : public JobPrivate
{
public:
    PhasesJobPrivate(Job *q, int number, Trace *trace, std::shared_ptr<Gate> gate)
        : JobPrivate(QStringLiteral("s"), q)
        , number(number)
        , trace(trace)
        , gate(std::move(gate))
    { }

    void scheduledStart() override
    {
        runWork(
            [number = number, trace = trace, gate = gate](const WorkContext &context) {
                const int now = ++trace->inside;
                if (now > trace->mostInside)
                    trace->mostInside = now;
                if (gate)
                    gate->pass();
                Output output;
                output.values.assign(64, number);
                output.text = std::string(100, char('a' + number % 26));
                output.workThread = QThread::currentThread();
                output.toldDeleted = context.jobDeleted();
                trace->workOrder.append(number);
                --trace->inside;
                return output;
            },
            [this](Output output) {
                trace->applied.append(number);
                trace->appliedIntact.append(output.values == std::vector<int>(64, number)
                                            && output.text == std::string(100, char('a' + number % 26)));
                trace->workThreads.insert(output.workThread);
                trace->applyThreads.insert(QThread::currentThread());
                finish({});
            });
    }

    const int number;
    Trace *const trace;
    const std::shared_ptr<Gate> gate;
};

class PhasesJob : public Job
{
public:
    PhasesJob(int number, Trace *trace, std::shared_ptr<Gate> gate = {}, QObject *parent = nullptr)
        : Job(new PhasesJobPrivate(this, number, trace, std::move(gate)), parent)
    { }
};

} // namespace

class tst_JobWorker : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void applySeesWhatWorkGave_data();
    void applySeesWhatWorkGave();
    void deletedJobHoldsUpTheNext_data();
    void deletedJobHoldsUpTheNext();
    void switchFlippedWithJobsQueued();
    void restartedFromFinishedSlot_data();
    void restartedFromFinishedSlot();
};

void tst_JobWorker::cleanup()
{
    setBackgroundExecution(false);
}

void tst_JobWorker::applySeesWhatWorkGave_data()
{
    QTest::addColumn<bool>("background");
    QTest::addColumn<int>("jobs");
    QTest::newRow("here, one") << false << 1;
    QTest::newRow("on the worker, one") << true << 1;
    QTest::newRow("on the worker, many in a row") << true << 100;
}

void tst_JobWorker::applySeesWhatWorkGave()
{
    QFETCH(bool, background);
    QFETCH(int, jobs);
    setBackgroundExecution(background);
    Trace trace;
    QObject owner;
    for (int i = 0; i < jobs; ++i)
        (new PhasesJob(i, &trace, {}, &owner))->start();
    QTRY_COMPARE(trace.applied.size(), jobs);

    QList<int> inOrder;
    for (int i = 0; i < jobs; ++i)
        inOrder.append(i);
    QCOMPARE(trace.workOrder, inOrder);
    QCOMPARE(trace.applied, inOrder);
    QVERIFY(!trace.appliedIntact.contains(false));
    QCOMPARE(trace.mostInside.load(), 1);
    QCOMPARE(trace.applyThreads, QSet<QThread *> {thread()});
    QCOMPARE(trace.workThreads.size(), 1);
    QCOMPARE(trace.workThreads.contains(thread()), !background);
}

void tst_JobWorker::deletedJobHoldsUpTheNext_data()
{
    QTest::addColumn<bool>("nextInBackground");
    QTest::newRow("next job on the worker") << true;
    QTest::newRow("switch turned off: next job here") << false;
}

void tst_JobWorker::deletedJobHoldsUpTheNext()
{
    QFETCH(bool, nextInBackground);
    setBackgroundExecution(true);
    const auto gate = std::make_shared<Gate>();
    const auto openGate = qScopeGuard([gate] { gate->open = true; });
    Trace trace;
    auto *deleted = new PhasesJob(0, &trace, gate);
    deleted->start();
    QTRY_COMPARE(gate->entered.load(), 1);
    delete deleted;

    setBackgroundExecution(nextInBackground);
    PhasesJob next(1, &trace);
    next.setAutoDelete(false);
    QSignalSpy nextFinished(&next, &Job::finished);
    next.start();
    QTest::qWait(50);
    // The deleted job's work still runs: nothing of the next one has.
    QVERIFY(trace.workOrder.isEmpty());
    QVERIFY(nextFinished.isEmpty());

    gate->open = true;
    QTRY_COMPARE(nextFinished.size(), 1);
    QCOMPARE(trace.mostInside.load(), 1);
    QCOMPARE(trace.workOrder, (QList<int> {0, 1}));
    // Only the job that lives applied what its work gave.
    QCOMPARE(trace.applied, QList<int> {1});
}

void tst_JobWorker::switchFlippedWithJobsQueued()
{
    Trace trace;
    QList<int> finished;
    QObject owner;
    const int jobs = 6;
    for (int i = 0; i < jobs; ++i) {
        auto *job = new PhasesJob(i, &trace, {}, &owner);
        connect(job, &Job::finished, this, [&finished, i](Job *) {
            finished.append(i);
            // Each next job runs the other way.
            setBackgroundExecution(!backgroundExecution());
        });
        job->start();
    }
    QTRY_COMPARE(finished.size(), jobs);
    QCOMPARE(finished, (QList<int> {0, 1, 2, 3, 4, 5}));
    QCOMPARE(trace.workOrder, finished);
    QCOMPARE(trace.mostInside.load(), 1);
    QCOMPARE(trace.workThreads.size(), 2);
    QCOMPARE(trace.applyThreads, QSet<QThread *> {thread()});
}

void tst_JobWorker::restartedFromFinishedSlot_data()
{
    QTest::addColumn<bool>("background");
    QTest::addColumn<bool>("queuedSlot");
    QTest::newRow("here, from the slot") << false << false;
    QTest::newRow("on the worker, from the slot") << true << false;
    QTest::newRow("on the worker, from a queued slot") << true << true;
}

void tst_JobWorker::restartedFromFinishedSlot()
{
    QFETCH(bool, background);
    QFETCH(bool, queuedSlot);
    setBackgroundExecution(background);
    Trace trace;
    auto *job = new PhasesJob(0, &trace);
    QPointer<Job> guard(job);
    int finished = 0;
    // The usual retry: an auto-deleting job started again when it has finished.
    connect(
        job, &Job::finished, this,
        [&finished](Job *job) {
            if (++finished < 3)
                job->start();
        },
        queuedSlot ? Qt::QueuedConnection : Qt::AutoConnection);
    job->start();
    QTRY_COMPARE(finished, 3);
    QTRY_VERIFY(guard.isNull());
    QTest::qWait(20);
    QCOMPARE(finished, 3);
    QCOMPARE(trace.applied.size(), 3);
}

QTEST_GUILESS_MAIN(tst_JobWorker)
#include "tst_jobworker.moc"
