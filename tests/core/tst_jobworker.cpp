// SPDX-License-Identifier: BSD-3-Clause
//
// A job's phases without a JVM: the work's output reaches the apply phase on
// the job's thread; a deleted job's apply is dropped, its work is told and
// holds up the next job, whichever way that one runs; jobs' work runs one at a
// time, in order; a job started again from its finished slot runs again; a
// finished slot may run an event loop with more jobs in it; a job whose thread
// ends while it works holds up the next job as a deleted one does.
// Under ThreadSanitizer they run the worker's hand-over, whose order comes
// from Qt's locks (see tests/portable/tsan.supp).

#include "jobexecutor.h"
#include "jobprivate.h"
#include "workphase.h"

#include <QEventLoop>
#include <QPointer>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>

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

// What the work gives, by value: the only way its results reach the job.
struct Output
{
    int number = -1;
    QByteArray values;
    QString text;
    QThread *workThread = nullptr;
};

QByteArray valuesOf(int number)
{
    return QByteArray(64, char(number));
}

QString textOf(int number)
{
    return QString(100, QChar(u'a' + number % 26));
}

// What a job's phases saw, kept by the test for all its functions: it
// outlives the jobs and their work. Only the counters are touched on the
// worker, atomically; the rest is filled in by apply.
struct Trace
{
    void reset()
    {
        started = 0;
        inside = 0;
        mostInside = 0;
        workOrder.clear();
        applied.clear();
        appliedIntact.clear();
        workThreads.clear();
        applyThreads.clear();
    }

    std::atomic<int> started {0};
    std::atomic<int> inside {0};
    std::atomic<int> mostInside {0};
    QList<int> workOrder;
    QList<int> applied;
    QList<bool> appliedIntact;
    QSet<QThread *> workThreads;
    QSet<QThread *> applyThreads;
};

class PhasesJobPrivate : public JobPrivate
{
public:
    PhasesJobPrivate(Job *q, int number, Trace *trace, Gate *gate)
        : JobPrivate(QStringLiteral("s"), q)
        , number(number)
        , trace(trace)
        , gate(gate)
    { }

    void scheduledStart() override
    {
        work.run(
            [number = number, trace = trace, gate = gate](const WorkContext &) {
                ++trace->started;
                const int now = ++trace->inside;
                if (now > trace->mostInside)
                    trace->mostInside = now;
                if (gate)
                    gate->pass();
                Output output;
                output.number = number;
                output.values = valuesOf(number);
                output.text = textOf(number);
                output.workThread = QThread::currentThread();
                --trace->inside;
                return output;
            },
            [this](Output output) {
                trace->workOrder.append(output.number);
                trace->applied.append(number);
                trace->appliedIntact.append(output.values == valuesOf(number)
                                            && output.text == textOf(number));
                trace->workThreads.insert(output.workThread);
                trace->applyThreads.insert(QThread::currentThread());
                finish({});
            });
    }

    std::optional<QFuture<void>> abandonWork(Abandon) override { return work.abandon(); }

    const int number;
    Trace *const trace;
    Gate *const gate;
    WorkPhase work {this};
};

class PhasesJob : public Job
{
public:
    PhasesJob(int number, Trace *trace, Gate *gate = nullptr, QObject *parent = nullptr)
        : Job(new PhasesJobPrivate(this, number, trace, gate), parent)
    { }
};

} // namespace

class tst_JobWorker : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void applySeesWhatWorkGave_data();
    void applySeesWhatWorkGave();
    void deletedJobHoldsUpTheNext_data();
    void deletedJobHoldsUpTheNext();
    void switchFlippedWithJobsQueued();
    void restartedFromFinishedSlot_data();
    void restartedFromFinishedSlot();
    void nestedLoopInFinishedSlot_data();
    void nestedLoopInFinishedSlot();
    void threadEndsWhileItsJobWorks();

private:
    // Live as long as the test, so that nothing on the worker outlives them.
    Trace trace;
    Gate gate;
};

void tst_JobWorker::init()
{
    trace.reset();
    gate.entered = 0;
    gate.open = false;
}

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
    QObject owner;
    for (int i = 0; i < jobs; ++i)
        (new PhasesJob(i, &trace, nullptr, &owner))->start();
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
    const auto openGate = qScopeGuard([this] { gate.open = true; });
    auto *deleted = new PhasesJob(0, &trace, &gate);
    deleted->start();
    QTRY_COMPARE(gate.entered.load(), 1);
    delete deleted;

    setBackgroundExecution(nextInBackground);
    PhasesJob next(1, &trace);
    next.setAutoDelete(false);
    QSignalSpy nextFinished(&next, &Job::finished);
    next.start();
    QTest::qWait(50);
    // The deleted job's work still runs: nothing of the next one has.
    QCOMPARE(trace.started.load(), 1);
    QVERIFY(nextFinished.isEmpty());

    gate.open = true;
    QTRY_COMPARE(nextFinished.size(), 1);
    QCOMPARE(trace.started.load(), 2);
    QCOMPARE(trace.mostInside.load(), 1);
    // Only the job that lives applied what its work gave.
    QCOMPARE(trace.applied, QList<int> {1});
    QCOMPARE(trace.workOrder, QList<int> {1});
}

void tst_JobWorker::switchFlippedWithJobsQueued()
{
    QList<int> finished;
    QObject owner;
    const int jobs = 6;
    for (int i = 0; i < jobs; ++i) {
        auto *job = new PhasesJob(i, &trace, nullptr, &owner);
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
    // An application's event loop, not QTest's waits: those flush deferred
    // deletions ahead of queued calls posted before them, which would delete
    // the job before the queued slot could start it again.
    QEventLoop loop;
    connect(job, &QObject::destroyed, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    QVERIFY(guard.isNull());
    QTest::qWait(20);
    QCOMPARE(finished, 3);
    QCOMPARE(trace.applied.size(), 3);
}

void tst_JobWorker::nestedLoopInFinishedSlot_data()
{
    QTest::addColumn<bool>("outerBackground");
    QTest::addColumn<bool>("innerBackground");
    QTest::newRow("on") << true << true;
    QTest::newRow("off") << false << false;
    QTest::newRow("turned off in the slot") << true << false;
    QTest::newRow("turned on in the slot") << false << true;
}

void tst_JobWorker::threadEndsWhileItsJobWorks()
{
    setBackgroundExecution(true);
    const auto openGate = qScopeGuard([this] { gate.open = true; });
    // The thread makes and starts the job, then runs its event loop.
    PhasesJob *abandoned = nullptr;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        abandoned = new PhasesJob(0, &trace, &gate);
        abandoned->start();
        QEventLoop().exec();
    }));
    thread->start();
    QTRY_COMPARE(gate.entered.load(), 1);
    // Its apply can never run now.
    thread->quit();
    QVERIFY(thread->wait(10000));

    PhasesJob next(1, &trace);
    next.setAutoDelete(false);
    QSignalSpy nextFinished(&next, &Job::finished);
    next.start();
    QTest::qWait(50);
    // The abandoned job's work still runs: nothing of the next one has.
    QCOMPARE(trace.started.load(), 1);
    QVERIFY(nextFinished.isEmpty());

    gate.open = true;
    QTRY_COMPARE(nextFinished.size(), 1);
    QCOMPARE(trace.mostInside.load(), 1);
    QCOMPARE(trace.applied, QList<int> {1});
    delete abandoned;
}

void tst_JobWorker::nestedLoopInFinishedSlot()
{
    QFETCH(bool, outerBackground);
    QFETCH(bool, innerBackground);
    // As a message box after each job would: its slot runs an event loop, in
    // which it starts another job and waits for it; that one's slot runs an
    // event loop too. The worker's end of each hand-over races with the
    // apply here, so it takes a few rounds.
    constexpr int rounds = 100;
    int outerFinished = 0;
    int innerFinished = 0;
    for (int round = 0; round < rounds; ++round) {
        setBackgroundExecution(outerBackground);
        auto *outer = new PhasesJob(2 * round, &trace);
        connect(outer, &Job::finished, this, [&, round] {
            ++outerFinished;
            setBackgroundExecution(innerBackground);
            QEventLoop loop;
            auto *inner = new PhasesJob(2 * round + 1, &trace);
            connect(inner, &Job::finished, &loop, [&] {
                ++innerFinished;
                QEventLoop nested;
                QTimer::singleShot(1, &nested, &QEventLoop::quit);
                nested.exec();
                loop.quit();
            });
            inner->start();
            loop.exec();
        });
        outer->start();
        QEventLoop wait;
        QTimer::singleShot(10000, &wait, &QEventLoop::quit);
        connect(outer, &QObject::destroyed, &wait, &QEventLoop::quit);
        wait.exec();
        QCOMPARE(outerFinished, round + 1);
        QCOMPARE(innerFinished, round + 1);
    }
    QTRY_COMPARE(trace.applied.size(), 2 * rounds);
    QVERIFY(!trace.appliedIntact.contains(false));
    QCOMPARE(trace.mostInside.load(), 1);
}

QTEST_GUILESS_MAIN(tst_JobWorker)
#include "tst_jobworker.moc"
