// SPDX-License-Identifier: BSD-3-Clause
#include "testjob.h"

#include <QEventLoop>
#include <QMetaMethod>
#include <QPointer>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <memory>

using namespace Credvault;

namespace {

// Gives a test access to the record of a real write job.
class InspectableWriteJob : public WritePasswordJob
{
public:
    using WritePasswordJob::WritePasswordJob;
    // Pointer to const: a test can look at the stored data and mode but has to change them through
    // the public setters.
    const JobPrivate *record() const { return d.get(); }
};

// A kind other than "read" or "write" falls through to a delete job, so a misspelt row would go
// unnoticed and test deletion instead.
std::unique_ptr<Job> makeJob(const QString &kind, const QString &service)
{
    if (kind == QLatin1String("read"))
        return std::make_unique<ReadPasswordJob>(service);
    if (kind == QLatin1String("write"))
        return std::make_unique<WritePasswordJob>(service);
    return std::make_unique<DeletePasswordJob>(service);
}

} // namespace

// Each _data slot feeds its rows to the slot of the same name, which runs once per row. The jobs
// that are started here and live on the stack have auto-delete turned off first, because an object
// not made with new must not delete itself. The jobs that keep auto-delete are made with new and
// watched through a QPointer, or deleted before the event loop gets to them.
class tst_Job : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void freshJob_data();
    void freshJob();
    void metaObjects();
    void settingsAreGuarded();
    void dataSetters();
    void emptyServiceAndKeyGuard_data();
    void emptyServiceAndKeyGuard();
    void startReturnsBeforeTheJobRuns();
    void propertiesAreReadWhenTheJobRuns();
    void jobDeletedBeforeItReachesTheQueue();
    void autoDelete_data();
    void autoDelete();
    void retryWaitedForInTheSlotKeepsTheJob();
    void rerunAfterFailureReportsSuccess();
    void finishedCrossesQueuedConnections();
    void startFromAnotherThreadWarnsOnce();
    void isAvailable();
};

void tst_Job::freshJob_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("read") << QStringLiteral("read");
    QTest::newRow("write") << QStringLiteral("write");
    QTest::newRow("delete") << QStringLiteral("delete");
}

// The job is never started, so the auto-delete it has by default does not compete with the
// unique_ptr for ownership.
void tst_Job::freshJob()
{
    QFETCH(QString, kind);
    const auto job = makeJob(kind, QStringLiteral("service"));
    QCOMPARE(job->service(), QStringLiteral("service"));
    QCOMPARE(job->error(), NoError);
    QVERIFY(job->errorString().isEmpty());
    QVERIFY(job->key().isEmpty());
    QVERIFY(job->autoDelete());
    QVERIFY(!job->insecureFallback());
    // Compared as a number, so giving the default another numeric value fails here even if its
    // name stays the same.
    QCOMPARE(int(job->macOSKeychainPreference()), 1);
    QCOMPARE(job->settings(), nullptr);
}

void tst_Job::metaObjects()
{
    const QMetaObject &job = Job::staticMetaObject;
    QCOMPARE(job.className(), "Credvault::Job");
    // methodCount() includes what QObject contributes; subtracting the offset leaves what Job
    // itself declares. A further signal, slot or invokable method in Job changes this count.
    QCOMPARE(job.methodCount() - job.methodOffset(), 2);
    const QMetaMethod finished = job.method(job.methodOffset());
    QCOMPARE(finished.methodType(), QMetaMethod::Signal);
    QCOMPARE(finished.methodSignature(), QByteArray("finished(Credvault::Job*)"));
    // moc lists signals before slots and invokable methods, so finished is at the offset and
    // doStart one after it. The type Method, not Slot, means that doStart is marked invokable.
    const QMetaMethod doStart = job.method(job.methodOffset() + 1);
    QCOMPARE(doStart.methodType(), QMetaMethod::Method);
    QCOMPARE(doStart.access(), QMetaMethod::Protected);
    QCOMPARE(doStart.methodSignature(), QByteArray("doStart()"));

    QCOMPARE(ReadPasswordJob::staticMetaObject.className(), "Credvault::ReadPasswordJob");
    QCOMPARE(WritePasswordJob::staticMetaObject.className(), "Credvault::WritePasswordJob");
    QCOMPARE(DeletePasswordJob::staticMetaObject.className(), "Credvault::DeletePasswordJob");
    QCOMPARE(JobPrivate::staticMetaObject.className(), "Credvault::JobPrivate");

    QCOMPARE(QMetaType::fromType<Job *>().name(), "Credvault::Job*");
}

void tst_Job::settingsAreGuarded()
{
    WritePasswordJob job(QStringLiteral("service"));
    auto *settings = new QSettings(QStringLiteral("org"), QStringLiteral("app"));
    job.setSettings(settings);
    QCOMPARE(job.settings(), settings);
    // Deleted while the job still refers to it: the getter must then return null, not a dangling
    // pointer.
    delete settings;
    QCOMPARE(job.settings(), nullptr);

    QSettings other(QStringLiteral("org"), QStringLiteral("app"));
    job.setSettings(&other);
    // Here the settings object is still alive, so the null can only come from the setter.
    job.setSettings(nullptr);
    QCOMPARE(job.settings(), nullptr);
}

void tst_Job::dataSetters()
{
    InspectableWriteJob job(QStringLiteral("service"));
    QCOMPARE(job.record()->mode, JobPrivate::Text);
    QVERIFY(job.record()->data.isEmpty());

    // Holds characters of one, two and four UTF-8 bytes: 11 UTF-16 units become 15 bytes, so a
    // Latin-1 conversion or a count of units in place of bytes would show.
    const QString text = QStringLiteral("p\u00e4ssw\u00f6rd \U0001F511");
    // The length is passed because the first byte is zero: taken as a C string, the array would be
    // empty. The last byte is never valid in UTF-8, so a detour through text would not preserve
    // it.
    const QByteArray bytes("\x00\x01\xff", 3);

    // The setters are called in both orders, text then binary and binary then text: the last call
    // must replace the data and the mode together.
    job.setTextData(text);
    job.setBinaryData(bytes);
    QCOMPARE(job.record()->data, bytes);
    QCOMPARE(job.record()->mode, JobPrivate::Binary);

    job.setTextData(text);
    QCOMPARE(job.record()->data, text.toUtf8());
    QCOMPARE(job.record()->mode, JobPrivate::Text);
}

void tst_Job::emptyServiceAndKeyGuard_data()
{
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("runs");

    // Null and empty strings are distinct QString states; the guard must refuse both. One
    // non-empty part is enough for the job to run.
    QTest::newRow("both null") << QString() << QString() << false;
    QTest::newRow("both empty") << QStringLiteral("") << QStringLiteral("") << false;
    QTest::newRow("service only") << QStringLiteral("s") << QString() << true;
    QTest::newRow("key only") << QString() << QStringLiteral("k") << true;
    QTest::newRow("both") << QStringLiteral("s") << QStringLiteral("k") << true;
}

void tst_Job::emptyServiceAndKeyGuard()
{
    QFETCH(QString, service);
    QFETCH(QString, key);
    QFETCH(bool, runs);

    TestJob job(service);
    job.setAutoDelete(false);
    job.setKey(key);
    QSignalSpy finished(&job, &Job::finished);
    job.start();
    QVERIFY(finished.wait());
    // Handles events still pending, so that a second finished() would be counted below.
    QTest::qWait(0);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first().first().value<Job *>(), &job);
    // A refused job reports through finished() like any other, but its scheduledStart() is never
    // entered: runs stays 0.
    QCOMPARE(job.record()->runs, runs ? 1 : 0);
    if (runs) {
        QCOMPARE(job.error(), NoError);
    } else {
        QCOMPARE(job.error(), EntryNotFound);
        QCOMPARE(job.errorString(), QStringLiteral("Both service name and key are empty"));
    }
}

void tst_Job::startReturnsBeforeTheJobRuns()
{
    TestJob job(QStringLiteral("service"));
    job.setAutoDelete(false);
    QSignalSpy finished(&job, &Job::finished);
    job.start();
    // This job finishes within its scheduledStart(), so a start() that ran it directly would
    // already show one run and one signal here.
    QCOMPARE(job.record()->runs, 0);
    QCOMPARE(finished.size(), 0);
    QVERIFY(finished.wait());
    QCOMPARE(job.record()->runs, 1);
}

void tst_Job::propertiesAreReadWhenTheJobRuns()
{
    QStringList log;
    // With no service and no key yet, a guard evaluated inside start() would refuse this job.
    TestJob job(QString(), &log);
    job.setAutoDelete(false);
    QSignalSpy finished(&job, &Job::finished);
    job.start();
    // Set after start(): the guard must see the key, the run must use it.
    job.setKey(QStringLiteral("late"));
    QVERIFY(finished.wait());
    QCOMPARE(job.error(), NoError);
    // The log line is "start ", the service, a colon and the key; the empty service leaves nothing
    // before the colon.
    QCOMPARE(log, QStringList {QStringLiteral("start :late")});
}

void tst_Job::jobDeletedBeforeItReachesTheQueue()
{
    QStringList log;
    auto *doomed = new TestJob(QStringLiteral("doomed"), &log);
    QSignalSpy doomedFinished(doomed, &Job::finished);
    doomed->start();
    delete doomed;

    // Started after the deleted job, so once this one has finished, the earlier start has had its
    // chance to show up in the log.
    TestJob next(QStringLiteral("next"), &log);
    next.setAutoDelete(false);
    QSignalSpy nextFinished(&next, &Job::finished);
    next.start();
    QVERIFY(nextFinished.wait());
    QCOMPARE(doomedFinished.size(), 0);
    QCOMPARE(log, QStringList {QStringLiteral("start next:")});
}

void tst_Job::autoDelete_data()
{
    QTest::addColumn<bool>("autoDelete");
    QTest::newRow("on") << true;
    QTest::newRow("off") << false;
}

void tst_Job::autoDelete()
{
    QFETCH(bool, autoDelete);

    QPointer<TestJob> job = new TestJob(QStringLiteral("service"));
    job->setAutoDelete(autoDelete);
    bool aliveInSlot = false;
    bool finishedSeen = false;
    connect(job, &Job::finished, this, [&](Job *finishedJob) {
        finishedSeen = true;
        aliveInSlot = !job.isNull() && finishedJob == job;
    });
    job->start();
    QTRY_VERIFY(finishedSeen);
    QVERIFY(aliveInSlot);
    // Still there right after the signal: deletion waits for the event loop.
    if (autoDelete) {
        QTRY_VERIFY(job.isNull());
    } else {
        // Gives a wrongly scheduled deletion time to happen before the job is checked.
        QTest::qWait(10);
        QVERIFY(!job.isNull());
        delete job;
    }
}

void tst_Job::retryWaitedForInTheSlotKeepsTheJob()
{
    // The retry finishes inside the first run's slot, in its nested loop: the
    // job must outlive that slot, and delete itself once, after it.
    auto *job = new TestJob(QStringLiteral("service"));
    // Both runs wait, so the test decides when each one ends.
    job->record()->outcome = TestJobPrivate::Wait;
    const QPointer<TestJob> guard(job);
    int finished = 0;
    bool aliveAfterTheLoop = false;
    connect(job, &Job::finished, this, [&] {
        // The retry's own finished() comes back to this slot as the second call; without this
        // return it would start the job again.
        if (++finished > 1)
            return;
        // As a dialog that shows the retry's outcome until it is closed.
        QEventLoop loop;
        // The loop stays open for 20 ms after the retry finishes, long enough for a premature
        // deletion to take place inside it.
        connect(job, &Job::finished, &loop, [&loop] { QTimer::singleShot(20, &loop, &QEventLoop::quit); });
        QTimer finishRetry;
        connect(&finishRetry, &QTimer::timeout, this, [&] {
            // start() only posts the retry, so the timer polls until runs goes from 1 to 2;
            // emitting earlier would not end the retry.
            if (job->record()->runs == 2) {
                finishRetry.stop();
                job->emitFinished();
            }
        });
        finishRetry.start(1);
        job->start();
        loop.exec();
        aliveAfterTheLoop = !guard.isNull();
    });
    job->start();
    QTRY_COMPARE(job->record()->runs, 1);
    // Emitted from an event handler, as an asynchronous run would end, and not from the test
    // function itself.
    QTimer::singleShot(0, this, [job] { job->emitFinished(); });
    QTRY_COMPARE(finished, 2);
    QVERIFY(aliveAfterTheLoop);
    QTRY_VERIFY(guard.isNull());
}

void tst_Job::rerunAfterFailureReportsSuccess()
{
    TestJob job(QStringLiteral("service"));
    job.setAutoDelete(false);
    QSignalSpy finished(&job, &Job::finished);

    job.record()->outcome = TestJobPrivate::Fail;
    job.start();
    QVERIFY(finished.wait());
    QCOMPARE(job.error(), OtherError);
    QCOMPARE(job.errorString(), QStringLiteral("failed"));

    job.record()->outcome = TestJobPrivate::Succeed;
    job.start();
    QVERIFY(finished.wait());
    QCOMPARE(finished.size(), 2);
    QCOMPARE(job.error(), NoError);
    // Null and not merely empty: the second run must replace the text "failed" with a
    // default-constructed string.
    QVERIFY(job.errorString().isNull());
}

void tst_Job::finishedCrossesQueuedConnections()
{
    TestJob job(QStringLiteral("service"));
    job.setAutoDelete(false);
    Job *received = nullptr;
    // A queued connection copies its arguments into an event, which requires Job* to be known to
    // the meta-type system. Auto-delete is off, so the pointer is still valid on delivery.
    connect(
        &job, &Job::finished, this, [&](Job *j) { received = j; }, Qt::QueuedConnection);
    job.start();
    QTRY_COMPARE(received, &job);
    QVERIFY(QMetaType::fromName("Credvault::Job*").isValid());
}

// There is no skip: the test fails wherever isAvailable() returns false.
void tst_Job::isAvailable()
{
    QVERIFY(Credvault::isAvailable());
}

void tst_Job::startFromAnotherThreadWarnsOnce()
{
    TestJob job(QStringLiteral("service"));
    job.setAutoDelete(false);
    QThread *ranOn = nullptr;
    int finishedCount = 0;
    connect(&job, &Job::finished, this, [&] {
        ranOn = QThread::currentThread();
        ++finishedCount;
    });
    // Lets exactly one matching warning pass, and fails the test if none arrives.
    QTest::ignoreMessage(
        QtWarningMsg,
        QRegularExpression(QStringLiteral("^Credvault::Job::start\\(\\) was called from a thread "
                                          "that does not own the job")));
    // Catches what the line above does not consume: a warning from the second start() fails the
    // test.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("does not own the job")));
    const std::unique_ptr<QThread> other(QThread::create([&job] {
        job.start();
        job.start();
    }));
    other->start();
    // Blocks without handling this thread's events; the QTRY_COMPARE below does that. Waiting here
    // also ensures that the thread is done with the job, which it holds by reference.
    QVERIFY(other->wait(5000));
    // Both starts must take effect: the warning does not cancel the call.
    QTRY_COMPARE(finishedCount, 2);
    QCOMPARE(ranOn, QThread::currentThread());
}

// Creates a QCoreApplication, which supplies the event loop these tests need without requiring a
// display.
QTEST_GUILESS_MAIN(tst_Job)
#include "tst_job.moc"
