// SPDX-License-Identifier: BSD-3-Clause
//
// Job::cancel() as the queue sees it, at each phase of a job's run: the
// backends' own phases (a lock wait, work on the worker, a prompt) are tried
// with their tests.

#include "testjob.h"

#include <QEventLoop>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace Credvault;

namespace {

enum class Phase {
    NotStarted,
    /// start() was called; the job has not reached the queue yet.
    StartPosted,
    /// Behind another job.
    Queued,
    /// Its run is under way.
    Running,
    /// From a slot of its own finished().
    InItsFinishedSlot,
    Finished,
};

} // namespace

class tst_JobCancel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cancelAtEachPhase_data();
    void cancelAtEachPhase();
    void cancelFromANestedLoopOfAnotherJobsSlot();
    void cancelledJobDeletesItself();
    void jobStartedTwiceFinishesOnce();
    void deletedBeforeItsCancelledFinish();
    void nextJobFinishesAfterCancelReturns();
};

void tst_JobCancel::cancelAtEachPhase_data()
{
    QTest::addColumn<Phase>("phase");
    QTest::addColumn<bool>("cancelled");
    QTest::newRow("not started") << Phase::NotStarted << false;
    QTest::newRow("start posted") << Phase::StartPosted << true;
    QTest::newRow("queued") << Phase::Queued << true;
    QTest::newRow("running") << Phase::Running << true;
    QTest::newRow("in its finished slot") << Phase::InItsFinishedSlot << false;
    QTest::newRow("finished") << Phase::Finished << false;
}

void tst_JobCancel::cancelAtEachPhase()
{
    QFETCH(Phase, phase);
    QFETCH(bool, cancelled);
    QStringList log;
    TestJob blocker(QStringLiteral("blocker"), &log);
    TestJob job(QStringLiteral("job"), &log);
    TestJob next(QStringLiteral("next"), &log);
    for (TestJob *each : {&blocker, &job, &next})
        each->setAutoDelete(false);
    blocker.record()->outcome = TestJobPrivate::Wait;
    QList<Error> errors;
    connect(&job, &Job::finished, this, [&] {
        errors.append(job.error());
        if (phase == Phase::InItsFinishedSlot && errors.size() == 1)
            job.cancel();
    });

    switch (phase) {
    case Phase::NotStarted:
        break;
    case Phase::StartPosted:
        job.start();
        break;
    case Phase::Queued:
        blocker.start();
        job.start();
        QTRY_COMPARE(blocker.record()->runs, 1);
        break;
    case Phase::Running:
        job.record()->outcome = TestJobPrivate::Wait;
        job.start();
        QTRY_COMPARE(job.record()->runs, 1);
        break;
    case Phase::InItsFinishedSlot:
    case Phase::Finished:
        job.start();
        QTRY_COMPARE(errors.size(), 1);
        errors.clear();
        break;
    }
    const int runsBefore = job.record()->runs;
    job.cancel();
    // Never from within cancel().
    QVERIFY(errors.isEmpty());
    next.start();
    QTRY_VERIFY(log.contains(QStringLiteral("start next:")) || blocker.record()->runs == 1);
    if (blocker.record()->runs == 1 && !log.contains(QStringLiteral("start next:")))
        blocker.emitFinished();
    QTRY_VERIFY(log.contains(QStringLiteral("start next:")));
    QTest::qWait(10);
    QCOMPARE(errors, cancelled ? QList<Error> {Cancelled} : QList<Error> {});
    // A cancelled run never starts, and one under way is not started again.
    QCOMPARE(job.record()->runs, runsBefore);
    if (cancelled)
        QCOMPARE(job.errorString(), QStringLiteral("The job was cancelled"));

    // Started again: a run of its own, with a result of its own.
    errors.clear();
    job.record()->outcome = TestJobPrivate::Succeed;
    job.start();
    QTRY_COMPARE(errors, QList<Error> {NoError});
    QCOMPARE(job.record()->runs, runsBefore + 1);
    QVERIFY(job.errorString().isEmpty());
    QTest::qWait(10);
    QCOMPARE(errors.size(), 1);
}

void tst_JobCancel::cancelFromANestedLoopOfAnotherJobsSlot()
{
    // As a modal dialog in a finished() slot would: the job cancelled there
    // finishes in that loop, and the queue goes on after the slot.
    QStringList log;
    TestJob first(QStringLiteral("first"), &log);
    TestJob cancelled(QStringLiteral("cancelled"), &log);
    TestJob last(QStringLiteral("last"), &log);
    for (TestJob *each : {&first, &cancelled, &last})
        each->setAutoDelete(false);
    QSignalSpy cancelledFinished(&cancelled, &Job::finished);
    QSignalSpy lastFinished(&last, &Job::finished);
    bool finishedInTheLoop = false;
    connect(&first, &Job::finished, this, [&] {
        QEventLoop loop;
        connect(&cancelled, &Job::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(0, &cancelled, [&] { cancelled.cancel(); });
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
        finishedInTheLoop = cancelledFinished.size() == 1;
    });
    first.record()->outcome = TestJobPrivate::Wait;
    first.start();
    cancelled.start();
    last.start();
    QTRY_COMPARE(first.record()->runs, 1);
    QCoreApplication::processEvents();
    first.emitFinished();
    QTRY_COMPARE(lastFinished.size(), 1);
    QVERIFY(finishedInTheLoop);
    QCOMPARE(cancelledFinished.size(), 1);
    QCOMPARE(cancelled.error(), Cancelled);
    QVERIFY(!log.contains(QStringLiteral("start cancelled:")));
}

void tst_JobCancel::cancelledJobDeletesItself()
{
    QPointer<TestJob> job = new TestJob(QStringLiteral("job"));
    job->record()->outcome = TestJobPrivate::Wait;
    QSignalSpy finished(job.data(), &Job::finished);
    job->start();
    QTRY_COMPARE(job->record()->runs, 1);
    job->cancel();
    QTRY_VERIFY(job.isNull());
    QCOMPARE(finished.size(), 1);
}

void tst_JobCancel::jobStartedTwiceFinishesOnce()
{
    QStringList log;
    TestJob blocker(QStringLiteral("blocker"), &log);
    blocker.setAutoDelete(false);
    blocker.record()->outcome = TestJobPrivate::Wait;
    QPointer<TestJob> job = new TestJob(QStringLiteral("job"), &log);
    QSignalSpy finished(job.data(), &Job::finished);
    blocker.start();
    QTRY_COMPARE(blocker.record()->runs, 1);
    job->start();
    QCoreApplication::processEvents();
    job->start();
    job->cancel();
    blocker.emitFinished();
    // Each run owed is stopped; the job goes once its one finished() has been emitted.
    QTRY_VERIFY(job.isNull());
    QCOMPARE(finished.size(), 1);
    QVERIFY(!log.contains(QStringLiteral("start job:")));
}

void tst_JobCancel::deletedBeforeItsCancelledFinish()
{
    QStringList log;
    auto *job = new TestJob(QStringLiteral("job"), &log);
    job->record()->outcome = TestJobPrivate::Wait;
    TestJob next(QStringLiteral("next"), &log);
    next.setAutoDelete(false);
    QSignalSpy finished(job, &Job::finished);
    job->start();
    next.start();
    QTRY_COMPARE(job->record()->runs, 1);
    job->cancel();
    delete job;
    QTRY_VERIFY(log.contains(QStringLiteral("start next:")));
    QTest::qWait(10);
    QCOMPARE(finished.size(), 0);
}

void tst_JobCancel::nextJobFinishesAfterCancelReturns()
{
    // The next job finishes within its start: not within the cancel() of the
    // job before it, whose caller may be about to use or delete that job.
    TestJob job(QStringLiteral("job"));
    job.setAutoDelete(false);
    job.record()->outcome = TestJobPrivate::Wait;
    TestJob next(QStringLiteral("next"));
    next.setAutoDelete(false);
    bool insideCancel = false;
    QList<bool> nextFinishedInsideCancel;
    connect(&next, &Job::finished, this, [&] { nextFinishedInsideCancel.append(insideCancel); });
    job.start();
    next.start();
    QTRY_COMPARE(job.record()->runs, 1);
    insideCancel = true;
    job.cancel();
    insideCancel = false;
    QTRY_COMPARE(nextFinishedInsideCancel, QList<bool> {false});
}

QTEST_GUILESS_MAIN(tst_JobCancel)
#include "tst_jobcancel.moc"
