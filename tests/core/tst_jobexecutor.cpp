// SPDX-License-Identifier: BSD-3-Clause
#include "jobexecutor.h"
#include "testjob.h"

#include <QEventLoop>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>

using namespace Credvault;

class tst_JobExecutor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void runsOneJobAtATimeInOrder();
    void skipsJobsDeletedWhileQueued();
    void deletedRunningJobReleasesTheQueue();
    void onlyDeadJobsLeftStartsNothing();
    void jobStartedTwiceRunsTwice();
    void autoDeletedJobDoesNotReleaseTheQueueAgain();
    void callerSlotsRunBeforeTheNextJob();
    void slotCanWaitForAJobItStarts_data();
    void slotCanWaitForAJobItStarts();
    void retryFinishingLaterLetsTheNextJobStart();
    void finishedJobDeletedInTheNextJobsSlot_data();
    void finishedJobDeletedInTheNextJobsSlot();
    void longQueueDoesNotDeepenTheStack();
    void jobsOfAnEndedThreadAreDropped_data();
    void jobsOfAnEndedThreadAreDropped();
    void singleInstance();
};

void tst_JobExecutor::runsOneJobAtATimeInOrder()
{
    QStringList log;
    TestJob first(QStringLiteral("first"), &log);
    TestJob second(QStringLiteral("second"), &log);
    TestJob third(QStringLiteral("third"), &log);
    for (TestJob *job : {&first, &second, &third})
        job->setAutoDelete(false);
    first.record()->outcome = TestJobPrivate::Wait;
    QSignalSpy thirdFinished(&third, &Job::finished);
    connect(&first, &Job::finished, this, [&] { log.append(QStringLiteral("finished first")); });

    first.start();
    second.start();
    third.start();
    QTRY_COMPARE(log.size(), 1);
    QTest::qWait(20);
    // The others wait for the first one, however long it takes.
    QCOMPARE(log, QStringList {QStringLiteral("start first:")});

    first.emitFinished();
    QCOMPARE(thirdFinished.size(), 1);
    QCOMPARE(log,
             (QStringList {QStringLiteral("start first:"), QStringLiteral("finished first"),
                           QStringLiteral("start second:"), QStringLiteral("start third:")}));
}

void tst_JobExecutor::skipsJobsDeletedWhileQueued()
{
    QStringList log;
    TestJob running(QStringLiteral("running"), &log);
    running.setAutoDelete(false);
    running.record()->outcome = TestJobPrivate::Wait;
    auto *doomed = new TestJob(QStringLiteral("doomed"), &log);
    QSignalSpy doomedFinished(doomed, &Job::finished);
    TestJob next(QStringLiteral("next"), &log);
    next.setAutoDelete(false);
    QSignalSpy nextFinished(&next, &Job::finished);

    running.start();
    doomed->start();
    next.start();
    QTRY_COMPARE(log.size(), 1);
    QTest::qWait(0);
    delete doomed;

    running.emitFinished();
    QCOMPARE(nextFinished.size(), 1);
    QCOMPARE(doomedFinished.size(), 0);
    QCOMPARE(log, (QStringList {QStringLiteral("start running:"), QStringLiteral("start next:")}));
}

void tst_JobExecutor::deletedRunningJobReleasesTheQueue()
{
    QStringList log;
    auto *running = new TestJob(QStringLiteral("running"), &log);
    running->record()->outcome = TestJobPrivate::Wait;
    TestJob next(QStringLiteral("next"), &log);
    next.setAutoDelete(false);
    QSignalSpy nextFinished(&next, &Job::finished);

    running->start();
    next.start();
    QTRY_COMPARE(log.size(), 1);
    QTest::qWait(0);
    QCOMPARE(nextFinished.size(), 0);

    delete running;
    // The next job starts from within the deletion, not later.
    QCOMPARE(nextFinished.size(), 1);
    QCOMPARE(log, (QStringList {QStringLiteral("start running:"), QStringLiteral("start next:")}));
}

void tst_JobExecutor::onlyDeadJobsLeftStartsNothing()
{
    QStringList log;
    TestJob running(QStringLiteral("running"), &log);
    running.setAutoDelete(false);
    running.record()->outcome = TestJobPrivate::Wait;
    auto *dead1 = new TestJob(QStringLiteral("dead1"), &log);
    auto *dead2 = new TestJob(QStringLiteral("dead2"), &log);
    running.start();
    dead1->start();
    dead2->start();
    QTRY_COMPARE(log.size(), 1);
    QTest::qWait(0);
    delete dead1;
    delete dead2;
    running.emitFinished();
    QCOMPARE(log.size(), 1);

    // The executor is idle again: a new job runs at once.
    TestJob later(QStringLiteral("later"), &log);
    later.setAutoDelete(false);
    QSignalSpy laterFinished(&later, &Job::finished);
    later.start();
    QVERIFY(laterFinished.wait());
    QCOMPARE(log.last(), QStringLiteral("start later:"));
}

void tst_JobExecutor::jobStartedTwiceRunsTwice()
{
    TestJob job(QStringLiteral("twice"));
    job.setAutoDelete(false);
    QSignalSpy finished(&job, &Job::finished);
    job.start();
    job.start();
    QTRY_COMPARE(finished.size(), 2);
    QCOMPARE(job.record()->runs, 2);
}

void tst_JobExecutor::autoDeletedJobDoesNotReleaseTheQueueAgain()
{
    // "quick" finishes and is deleted later by auto-delete, while "slow" runs.
    // Were "quick" still connected, its deletion would release the queue and
    // let "last" start while "slow" is running.
    QStringList log;
    auto *quick = new TestJob(QStringLiteral("quick"), &log);
    TestJob slow(QStringLiteral("slow"), &log);
    slow.setAutoDelete(false);
    slow.record()->outcome = TestJobPrivate::Wait;
    TestJob last(QStringLiteral("last"), &log);
    last.setAutoDelete(false);
    QSignalSpy lastFinished(&last, &Job::finished);
    QPointer<TestJob> quickGuard(quick);

    quick->start();
    slow.start();
    last.start();
    QTRY_VERIFY(quickGuard.isNull());
    QTest::qWait(10);
    QCOMPARE(log, (QStringList {QStringLiteral("start quick:"), QStringLiteral("start slow:")}));

    slow.emitFinished();
    QCOMPARE(lastFinished.size(), 1);
    QCOMPARE(log.last(), QStringLiteral("start last:"));
}

void tst_JobExecutor::callerSlotsRunBeforeTheNextJob()
{
    QStringList log;
    TestJob first(QStringLiteral("first"), &log);
    first.setAutoDelete(false);
    TestJob queued(QStringLiteral("queued"), &log);
    queued.setAutoDelete(false);
    TestJob fromSlot(QStringLiteral("fromSlot"), &log);
    fromSlot.setAutoDelete(false);
    QSignalSpy fromSlotFinished(&fromSlot, &Job::finished);

    connect(&first, &Job::finished, this, [&] {
        log.append(QStringLiteral("slot"));
        fromSlot.start();
    });
    first.start();
    queued.start();
    QVERIFY(fromSlotFinished.wait());
    QCOMPARE(log,
             (QStringList {QStringLiteral("start first:"), QStringLiteral("slot"),
                           QStringLiteral("start queued:"), QStringLiteral("start fromSlot:")}));
}

void tst_JobExecutor::slotCanWaitForAJobItStarts_data()
{
    QTest::addColumn<bool>("firstStartedByItself");
    // The first job starts from the event loop directly, or behind another
    // job, so that the queue is busy starting jobs one after the other.
    QTest::newRow("alone") << true;
    QTest::newRow("behind another job") << false;
}

void tst_JobExecutor::slotCanWaitForAJobItStarts()
{
    QFETCH(bool, firstStartedByItself);
    QStringList log;
    TestJob before(QStringLiteral("before"), &log);
    TestJob first(QStringLiteral("first"), &log);
    TestJob awaited(QStringLiteral("awaited"), &log);
    TestJob after(QStringLiteral("after"), &log);
    for (TestJob *job : {&before, &first, &awaited, &after})
        job->setAutoDelete(false);

    bool awaitedRan = false;
    connect(&first, &Job::finished, this, [&] {
        // As a modal dialog would: wait for a job inside the slot.
        QEventLoop loop;
        connect(&awaited, &Job::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        awaited.start();
        loop.exec();
        awaitedRan = awaited.record()->runs == 1;
        log.append(QStringLiteral("slot done"));
    });
    QSignalSpy afterFinished(&after, &Job::finished);
    if (!firstStartedByItself)
        before.start();
    first.start();
    after.start();
    QVERIFY(afterFinished.wait());
    QVERIFY(awaitedRan);
    QCOMPARE(log.mid(log.indexOf(QStringLiteral("start first:"))),
             (QStringList {QStringLiteral("start first:"), QStringLiteral("start after:"),
                           QStringLiteral("start awaited:"), QStringLiteral("slot done")}));
}

void tst_JobExecutor::retryFinishingLaterLetsTheNextJobStart()
{
    // The first run finishes inside its start (a refused name does); its slot
    // starts the job again and, in a dialog, waits for a job queued behind
    // the retry. The retry finishes later, from the event loop, while the
    // first run's start is still on the stack: the queued job must start then.
    TestJob job(QStringLiteral("retried"));
    TestJob queued(QStringLiteral("queued"));
    for (TestJob *each : {&job, &queued})
        each->setAutoDelete(false);
    bool slotDone = false;
    bool queuedRanInTheDialog = false;
    connect(&job, &Job::finished, this, [&] {
        if (job.record()->runs > 1)
            return;
        job.record()->outcome = TestJobPrivate::Wait;
        job.start();
        queued.start();
        QEventLoop dialog;
        connect(&queued, &Job::finished, &dialog, &QEventLoop::quit);
        QTimer finishRetry;
        connect(&finishRetry, &QTimer::timeout, this, [&] {
            if (job.record()->runs == 2) {
                finishRetry.stop();
                job.emitFinished();
            }
        });
        finishRetry.start(1);
        QTimer::singleShot(5000, &dialog, &QEventLoop::quit);
        dialog.exec();
        queuedRanInTheDialog = queued.record()->runs == 1;
        slotDone = true;
    });
    job.start();
    QTRY_VERIFY_WITH_TIMEOUT(slotDone, 10000);
    QCOMPARE(job.record()->runs, 2);
    QVERIFY(queuedRanInTheDialog);
}

void tst_JobExecutor::finishedJobDeletedInTheNextJobsSlot_data()
{
    QTest::addColumn<bool>("autoDelete");
    QTest::newRow("auto-delete on") << true;
    QTest::newRow("auto-delete off") << false;
}

void tst_JobExecutor::finishedJobDeletedInTheNextJobsSlot()
{
    // The first job finishes later, from the event loop, as the asynchronous
    // backends' jobs do; the next one then starts and finishes, and its slot
    // runs a dialog in which the application lets the first job go.
    QFETCH(bool, autoDelete);
    auto *first = new TestJob(QStringLiteral("first"));
    first->setAutoDelete(autoDelete);
    first->record()->outcome = TestJobPrivate::Wait;
    const QPointer<TestJob> firstGuard(first);
    TestJob next(QStringLiteral("next"));
    next.setAutoDelete(false);
    bool deletedInTheDialog = false;
    connect(&next, &Job::finished, this, [&] {
        QEventLoop dialog;
        QTimer::singleShot(0, &dialog, [&] {
            delete firstGuard.data();
            deletedInTheDialog = true;
            dialog.quit();
        });
        dialog.exec();
    });
    first->start();
    next.start();
    QTRY_COMPARE(first->record()->runs, 1);
    QTimer::singleShot(0, this, [first] { first->emitFinished(); });
    QTRY_VERIFY(deletedInTheDialog);
    QVERIFY(firstGuard.isNull());
    QCOMPARE(next.record()->runs, 1);
}

void tst_JobExecutor::longQueueDoesNotDeepenTheStack()
{
    // Jobs pile up behind one that takes its time (a slot with a nested event
    // loop does that); when it ends, each of them finishes inside its start.
    TestJob slow(QStringLiteral("slow"));
    slow.setAutoDelete(false);
    slow.record()->outcome = TestJobPrivate::Wait;
    slow.start();
    QTRY_COMPARE(slow.record()->runs, 1);

    constexpr int queued = 100000;
    int finished = 0;
    for (int i = 0; i < queued; ++i) {
        auto *job = new TestJob(QStringLiteral("queued"));
        connect(job, &Job::finished, this, [&finished] { ++finished; });
        job->start();
    }
    QCoreApplication::processEvents();
    QCOMPARE(finished, 0);

    slow.emitFinished();
    QCOMPARE(finished, queued);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void tst_JobExecutor::jobsOfAnEndedThreadAreDropped_data()
{
    QTest::addColumn<QString>("when");
    // The ended thread's jobs wait in the queue behind a job of this thread;
    // one of them runs (waits for an outcome) when its thread ends; or its
    // turn has come and its start waits in its thread's event queue.
    QTest::newRow("queued") << QStringLiteral("queued");
    QTest::newRow("running") << QStringLiteral("running");
    QTest::newRow("about to start") << QStringLiteral("about to start");
}

void tst_JobExecutor::jobsOfAnEndedThreadAreDropped()
{
    QFETCH(QString, when);
    QStringList log;
    TestJob here(QStringLiteral("here"), &log);
    here.setAutoDelete(false);
    here.record()->outcome = TestJobPrivate::Wait;
    if (when != QLatin1String("running")) {
        here.start();
        QTRY_COMPARE(here.record()->runs, 1);
    }

    // The thread makes and starts its jobs, then runs its event loop. What it
    // hands to this thread goes through atomics, whose order ThreadSanitizer
    // sees: not Qt's.
    QList<TestJob *> threadJobs;
    std::atomic<bool> started {false};
    QObject onThread;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        for (int i = 0; i < 2; ++i) {
            auto *job = new TestJob(QStringLiteral("thread"));
            job->record()->outcome = TestJobPrivate::Wait;
            job->start();
            threadJobs.append(job);
        }
        // Once the jobs' starts have reached the queue.
        QTimer::singleShot(0, [&] { started.store(true, std::memory_order_release); });
        QEventLoop().exec();
    }));
    onThread.moveToThread(thread.get());
    thread->start();
    QTRY_VERIFY(started.load(std::memory_order_acquire));
    // Outlive the thread, which reads them until it ends.
    std::atomic<bool> busy {false};
    std::atomic<bool> release {false};
    if (when == QLatin1String("about to start")) {
        // The thread is busy as its first job's turn comes, then quits.
        QMetaObject::invokeMethod(&onThread, [&] {
            busy.store(true, std::memory_order_release);
            while (!release.load(std::memory_order_acquire))
                QThread::msleep(1);
        });
        QTRY_VERIFY(busy.load(std::memory_order_acquire));
        here.emitFinished();
        thread->quit();
        release.store(true, std::memory_order_release);
    }
    thread->quit();
    QVERIFY(thread->wait(10000));
    if (when == QLatin1String("queued"))
        here.emitFinished();

    // Later jobs of this thread run.
    TestJob later(QStringLiteral("later"), &log);
    later.setAutoDelete(false);
    QSignalSpy laterFinished(&later, &Job::finished);
    later.start();
    QVERIFY(laterFinished.wait(5000));
    QCOMPARE(log.last(), QStringLiteral("start later:"));
    // The ended thread's jobs never ran, but for the one that was running.
    QCOMPARE(threadJobs.at(0)->record()->runs, when == QLatin1String("running") ? 1 : 0);
    QCOMPARE(threadJobs.at(1)->record()->runs, 0);
    qDeleteAll(threadJobs);
}

void tst_JobExecutor::singleInstance()
{
    JobExecutor *executor = JobExecutor::instance();
    QVERIFY(executor);
    QCOMPARE(JobExecutor::instance(), executor);
    QCOMPARE(executor->metaObject()->className(), "Credvault::JobExecutor");
}

QTEST_GUILESS_MAIN(tst_JobExecutor)
#include "tst_jobexecutor.moc"
