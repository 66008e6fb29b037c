// SPDX-License-Identifier: BSD-3-Clause
//
// Job::cancel() at each phase of a run on the keystore backend: queued behind
// a prompt, waiting for another process's settings lock, its work waiting on
// the worker, its own prompt showing, and after it finished. The store is left
// as it was, the job finishes once, the next job runs, and the job runs again.
// Cancelled while its work runs, a job reports Cancelled only when it changed
// nothing, and otherwise what its change did.

#include "backendfixture.h"
#include "heldlock.h"
#include "workergate.h"

#include <thread>

using namespace Credvault;
using Answer = HostPlatform::PromptAnswer;

namespace {

const QString service = QStringLiteral("org.example.cancel");
const QString perUseKey = QStringLiteral("per-use");

enum class Kind { Write, Delete, PerUseRead };
enum class Phase {
    /// Behind a read whose prompt shows.
    QueuedBehindAPrompt,
    /// Another process holds the settings lock.
    WaitingForTheLock,
    /// Background execution on: its work waits on the worker.
    WorkQueuedOnTheWorker,
    /// Its own prompt shows.
    PromptShows,
    Finished,
};

} // namespace

Q_DECLARE_METATYPE(Kind)
Q_DECLARE_METATYPE(Phase)

class tst_Cancel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void cancelAtEachPhase_data();
    void cancelAtEachPhase();
    void cancelWhileWorkRuns_data();
    void cancelWhileWorkRuns();

private:
    std::unique_ptr<Job> makeJob(Kind kind, const QString &key);
    BackendFixture fixture;
    WorkerGate gate;
};

void tst_Cancel::init()
{
    fixture.reset(QString::fromLatin1(QTest::currentTestFunction()));
    HostPlatform::resetDevice();
    HostPlatform::setApiLevel(34);
    setBackgroundExecution(false);
}

void tst_Cancel::cleanup()
{
    HostPlatform::releaseHeldJavaCall();
    gate.open = true;
    JobWorker::threadPool()->waitForDone();
    setBackgroundExecution(false);
    HostPlatform::resetDevice();
}

std::unique_ptr<Job> tst_Cancel::makeJob(Kind kind, const QString &key)
{
    std::unique_ptr<Job> job;
    switch (kind) {
    case Kind::Write: {
        auto write = std::make_unique<WritePasswordJob>(service);
        write->setTextData(QStringLiteral("written"));
        job = std::move(write);
        break;
    }
    case Kind::Delete:
        job = std::make_unique<DeletePasswordJob>(service);
        break;
    case Kind::PerUseRead:
        job = std::make_unique<ReadPasswordJob>(service);
        break;
    }
    job->setKey(key);
    job->setSettings(fixture.settings.get());
    job->setAutoDelete(false);
    return job;
}

void tst_Cancel::cancelAtEachPhase_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<Phase>("phase");
    QTest::addColumn<Error>("expected");
    const std::pair<const char *, Kind> kinds[] = {{"write", Kind::Write}, {"delete", Kind::Delete}};
    for (const auto &[name, kind] : kinds) {
        QTest::addRow("%s, queued behind a prompt", name) << kind << Phase::QueuedBehindAPrompt << Cancelled;
        QTest::addRow("%s, waiting for the lock", name) << kind << Phase::WaitingForTheLock << Cancelled;
        // A delete has removed the values before its key pair's work: it finishes whole and says so.
        QTest::addRow("%s, work queued on the worker", name)
            << kind << Phase::WorkQueuedOnTheWorker << (kind == Kind::Delete ? NoError : Cancelled);
        QTest::addRow("%s, finished", name) << kind << Phase::Finished << NoError;
    }
    QTest::addRow("per-use read, prompt shows") << Kind::PerUseRead << Phase::PromptShows << Cancelled;
    QTest::addRow("per-use read, queued behind a prompt")
        << Kind::PerUseRead << Phase::QueuedBehindAPrompt << Cancelled;
}

void tst_Cancel::cancelAtEachPhase()
{
    QFETCH(Kind, kind);
    QFETCH(Phase, phase);
    QFETCH(Error, expected);
    const QString key = kind == Kind::PerUseRead ? perUseKey : QStringLiteral("entry");
    // The per-use entry, read by the blocker and by the per-use rows.
    {
        WritePasswordJob write(service);
        write.setKey(perUseKey);
        write.setBinaryData("per-use secret");
        write.setSettings(fixture.settings.get());
        write.setKeyProtection(RequireUserAuthentication);
        write.setUserAuthenticationValidity(0);
        QCOMPARE(run(write).error, NoError);
    }
    if (kind == Kind::Delete)
        QCOMPARE(fixture.write(service, key, "stored").error, NoError);
    const QByteArray recordBefore = fixture.storedRecord(key);

    std::unique_ptr<Job> blocker;
    std::unique_ptr<HeldLock> held;
    if (phase == Phase::QueuedBehindAPrompt) {
        blocker = makeJob(Kind::PerUseRead, perUseKey);
        blocker->start();
        QTRY_VERIFY(HostPlatform::promptShowing());
    } else if (phase == Phase::WaitingForTheLock) {
        held = std::make_unique<HeldLock>(fixture.settings->fileName() + QStringLiteral(".credvault.lock"));
        QVERIFY(held->isHeld());
    } else if (phase == Phase::WorkQueuedOnTheWorker) {
        setBackgroundExecution(true);
        gate.close();
    }

    const std::unique_ptr<Job> job = makeJob(kind, key);
    QList<Error> errors;
    connect(job.get(), &Job::finished, this, [&errors](Job *finished) { errors.append(finished->error()); });
    job->start();
    if (phase == Phase::Finished) {
        QTRY_COMPARE(errors.size(), 1);
        errors.clear();
    } else if (phase == Phase::PromptShows) {
        QTRY_VERIFY(HostPlatform::promptShowing());
    } else {
        QTest::qWait(50);
        QVERIFY(errors.isEmpty());
    }
    const QByteArray recordAtCancel = fixture.storedRecord(key);
    const int cancellationsBefore = HostPlatform::promptCancellations();

    // Opened from another thread: the cancellation may wait for work that finishes whole.
    std::thread opener;
    if (phase == Phase::WorkQueuedOnTheWorker) {
        opener = std::thread([this] {
            QThread::msleep(20);
            gate.open = true;
        });
    }
    job->cancel();
    if (opener.joinable())
        opener.join();
    QVERIFY(errors.isEmpty());
    if (phase == Phase::PromptShows) {
        QCOMPARE(HostPlatform::promptCancellations(), cancellationsBefore + 1);
        QVERIFY(!HostPlatform::promptShowing());
    }
    // What held the stopped run up lets go: nothing of it may follow.
    held.reset();
    gate.open = true;
    if (blocker)
        blocker->cancel();
    // The queue goes on.
    ReadPasswordJob next(service);
    next.setKey(QStringLiteral("another"));
    next.setSettings(fixture.settings.get());
    QCOMPARE(run(next).error, EntryNotFound);
    QTest::qWait(100);
    const bool madeWhole = kind == Kind::Delete && phase == Phase::WorkQueuedOnTheWorker;
    QCOMPARE(errors, phase == Phase::Finished ? QList<Error> {} : QList<Error> {expected});
    if (expected == Cancelled)
        QCOMPARE(job->errorString(), QStringLiteral("The job was cancelled"));
    if (madeWhole) {
        QVERIFY(fixture.storedRecord(key).isEmpty());
        QCOMPARE(fixture.read(service, key).error, EntryNotFound);
    } else {
        QCOMPARE(fixture.storedRecord(key), recordAtCancel);
        if (phase != Phase::Finished)
            QCOMPARE(recordAtCancel, recordBefore);
    }

    // Started again: a run of its own, with a result of its own.
    errors.clear();
    setBackgroundExecution(false);
    HostPlatform::answerNextPrompt(Answer::Biometric);
    job->start();
    QTRY_COMPARE(errors.size(), 1);
    QCOMPARE(errors.first(), NoError);
    QByteArray data;
    switch (kind) {
    case Kind::Write:
        QCOMPARE(fixture.read(service, key, &data).error, NoError);
        QCOMPARE(data, QByteArray("written"));
        break;
    case Kind::Delete:
        QCOMPARE(fixture.read(service, key).error, EntryNotFound);
        break;
    case Kind::PerUseRead:
        QCOMPARE(static_cast<ReadPasswordJob *>(job.get())->binaryData(), QByteArray("per-use secret"));
        break;
    }
    QTest::qWait(50);
    QCOMPARE(errors.size(), 1);
}

void tst_Cancel::cancelWhileWorkRuns_data()
{
    QTest::addColumn<bool>("deleteAll");
    QTest::addColumn<bool>("write");
    QTest::addColumn<bool>("callersSettings");
    QTest::addColumn<Error>("expected");
    for (const bool callers : {true, false}) {
        const char *owner = callers ? "caller's settings" : "own settings";
        // A write stores nothing once cancelled, as its settings come last.
        QTest::addRow("write, %s", owner) << false << true << callers << Cancelled;
        // A delete's values have gone before its key pair's work: it finishes whole and says so.
        QTest::addRow("delete, %s", owner) << false << false << callers << NoError;
        // With a caller's settings object the key pairs are looked up first, before anything changed.
        QTest::addRow("delete all, %s", owner) << true << false << callers << (callers ? Cancelled : NoError);
    }
}

void tst_Cancel::cancelWhileWorkRuns()
{
    QFETCH(bool, deleteAll);
    QFETCH(bool, write);
    QFETCH(bool, callersSettings);
    QFETCH(Error, expected);
    QSettings *const settings = callersSettings ? fixture.settings.get() : nullptr;
    const QStringList keys {QStringLiteral("a"), QStringLiteral("b")};
    for (const QString &key : keys) {
        WritePasswordJob store(service);
        store.setKey(key);
        store.setBinaryData("stored");
        store.setSettings(settings);
        QCOMPARE(run(store).error, NoError);
    }

    std::unique_ptr<Job> job;
    if (deleteAll) {
        job = std::make_unique<DeleteAllPasswordsJob>(service);
    } else {
        job = makeJob(write ? Kind::Write : Kind::Delete, keys.first());
    }
    job->setSettings(settings);
    job->setAutoDelete(false);
    QList<Error> errors;
    connect(job.get(), &Job::finished, this, [&errors](Job *finished) { errors.append(finished->error()); });
    setBackgroundExecution(true);
    // Held at its first Java call, on the worker: its work has begun.
    HostPlatform::holdAtJavaCall(1);
    job->start();
    QTRY_VERIFY(HostPlatform::javaCallHeld());
    job->cancel();
    HostPlatform::releaseHeldJavaCall();
    QVERIFY(errors.isEmpty());
    QTRY_COMPARE(errors.size(), 1);
    QCOMPARE(errors.first(), expected);
    if (expected == Cancelled)
        QCOMPARE(job->errorString(), QStringLiteral("The job was cancelled"));
    QTest::qWait(50);
    QCOMPARE(errors.size(), 1);

    // Read back as another job finds them: whole, or gone as reported.
    setBackgroundExecution(false);
    for (const QString &key : keys) {
        ReadPasswordJob read(service);
        read.setKey(key);
        read.setSettings(settings);
        const Error error = run(read).error;
        const bool reached = deleteAll || key == keys.first();
        if (!reached || expected == Cancelled) {
            QCOMPARE(error, NoError);
            QCOMPARE(read.binaryData(), QByteArray("stored"));
        } else if (write) {
            QCOMPARE(error, NoError);
            QCOMPARE(read.textData(), QStringLiteral("written"));
        } else {
            QCOMPARE(error, EntryNotFound);
        }
    }
}

QTEST_GUILESS_MAIN(tst_Cancel)
#include "tst_cancel.moc"
