// SPDX-License-Identifier: BSD-3-Clause
//
// The worker's hand-over without a JVM: what work writes on the worker, done
// reads on the job's thread; a deleted job's done is dropped there, never
// before its work has returned; steps run one at a time, in order. Under
// ThreadSanitizer these also show that the hand-over orders the two threads.

#include "jobrun.h"
#include "jobworker.h"
#include "testjob.h"

#include <QList>
#include <QScopeGuard>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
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

// Where and when the things that done keeps alive were released.
struct Release
{
    bool happened = false;
    QThread *thread = nullptr;
    bool afterWork = false;
};

// Kept alive by done and used by work, as the job privates do with their run.
struct Keeper
{
    explicit Keeper(Release *release)
        : release(release)
    { }
    ~Keeper()
    {
        release->happened = true;
        release->thread = QThread::currentThread();
        release->afterWork = workFinished;
    }
    Release *release;
    bool workFinished = false;
};

QString threadName()
{
    return QThread::currentThread() == QCoreApplication::instance()->thread() ? QStringLiteral("job")
                                                                              : QStringLiteral("worker");
}

// Runs steps and notes which thread ran each: three through runSteps(), or,
// going back and forth, a sequence whose first keystore step adds a last step.
class StepsJobPrivate : public JobPrivate
{
public:
    StepsJobPrivate(Job *q, bool backAndForth, QStringList *log)
        : JobPrivate(QStringLiteral("s"), q)
        , backAndForth(backAndForth)
        , log(log)
    { }

    void scheduledStart() override
    {
        auto run = std::make_shared<JobRun>(*this);
        if (!backAndForth) {
            runSteps(run, note(), note(), note());
            return;
        }
        const Step addsAStep = [this, r = run.get()] {
            r->steps.push_back({StepKind::Settings, note()});
            return note()();
        };
        run->steps = {{StepKind::Settings, note()},
                      {StepKind::Keystore, addsAStep},
                      {StepKind::Keystore, note()},
                      {StepKind::Settings, note()},
                      {StepKind::Keystore, note()}};
        runSequence(run);
    }

    Step note()
    {
        return [log = log] {
            log->append(threadName());
            return Result {};
        };
    }

    const bool backAndForth;
    QStringList *log;
};

class StepsJob : public Job
{
public:
    StepsJob(bool backAndForth, QStringList *log, QObject *parent)
        : Job(new StepsJobPrivate(this, backAndForth, log), parent)
    {
        setAutoDelete(false);
    }
};

} // namespace

class tst_JobWorker : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void doneSeesWhatWorkWrote_data();
    void doneSeesWhatWorkWrote();
    void deletedJobGetsNoDone_data();
    void deletedJobGetsNoDone();
    void stepsRunOneAtATimeInOrder();
    void switchFlippedWithJobsQueued_data();
    void switchFlippedWithJobsQueued();
};

void tst_JobWorker::cleanup()
{
    setBackgroundExecution(false);
}

void tst_JobWorker::doneSeesWhatWorkWrote_data()
{
    QTest::addColumn<int>("handOvers");
    QTest::newRow("one") << 1;
    QTest::newRow("many in a row") << 100;
}

void tst_JobWorker::doneSeesWhatWorkWrote()
{
    QFETCH(int, handOvers);
    // Plain memory, guarded by nothing but the hand-over.
    struct Outcome
    {
        std::vector<int> values;
        std::string text;
        QThread *workThread = nullptr;
    };
    TestJob job(QStringLiteral("s"));
    int done = 0;
    int seen = 0;
    QSet<QThread *> workThreads;
    QSet<QThread *> doneThreads;
    for (int i = 0; i < handOvers; ++i) {
        auto outcome = std::make_shared<Outcome>();
        JobWorker::run(
            &job,
            [o = outcome.get(), i] {
                o->values.assign(64, i);
                o->text = std::string(100, char('a' + i % 26));
                o->workThread = QThread::currentThread();
            },
            [&, outcome, i] {
                if (outcome->values == std::vector<int>(64, i)
                    && outcome->text == std::string(100, char('a' + i % 26)))
                    ++seen;
                ++done;
                workThreads.insert(outcome->workThread);
                doneThreads.insert(QThread::currentThread());
            });
    }
    QTRY_COMPARE(done, handOvers);
    QCOMPARE(seen, handOvers);
    QCOMPARE(doneThreads, QSet<QThread *> {job.thread()});
    QCOMPARE(workThreads.size(), 1);
    QVERIFY(!workThreads.contains(job.thread()));
}

void tst_JobWorker::deletedJobGetsNoDone_data()
{
    QTest::addColumn<bool>("behindAnother");
    QTest::newRow("deleted while its work runs") << false;
    QTest::newRow("deleted while its work waits") << true;
}

void tst_JobWorker::deletedJobGetsNoDone()
{
    QFETCH(bool, behindAnother);
    const auto gate = std::make_shared<Gate>();
    const auto openGate = qScopeGuard([gate] { gate->open = true; });
    TestJob other(QStringLiteral("other"));
    if (behindAnother)
        JobWorker::run(
            &other, [gate] { gate->pass(); }, [] {});

    auto *job = new TestJob(QStringLiteral("s"));
    Release release;
    auto keeper = std::make_shared<Keeper>(&release);
    const auto doneCalled = std::make_shared<bool>(false);
    JobWorker::run(
        job,
        [gate, k = keeper.get(), behindAnother] {
            if (!behindAnother)
                gate->pass();
            k->workFinished = true;
        },
        [keeper, doneCalled] { *doneCalled = true; });
    keeper.reset();

    QTRY_COMPARE(gate->entered.load(), 1);
    delete job;
    QTest::qWait(20);
    // The work has not returned: what done keeps alive stays.
    QVERIFY(!release.happened);

    gate->open = true;
    QTRY_VERIFY(release.happened);
    QCOMPARE(release.thread, QThread::currentThread());
    QVERIFY(release.afterWork);
    QVERIFY(!*doneCalled);
}

void tst_JobWorker::stepsRunOneAtATimeInOrder()
{
    const int steps = 20;
    TestJob job(QStringLiteral("s"));
    std::atomic<int> inside {0};
    std::atomic<int> mostInside {0};
    QList<int> workOrder;
    QList<int> doneOrder;
    for (int i = 0; i < steps; ++i) {
        JobWorker::run(
            &job,
            [&, i] {
                const int now = ++inside;
                if (now > mostInside)
                    mostInside = now;
                QThread::usleep(200);
                workOrder.append(i);
                --inside;
            },
            [&doneOrder, i] { doneOrder.append(i); });
    }
    QTRY_COMPARE(doneOrder.size(), steps);

    QList<int> expected;
    for (int i = 0; i < steps; ++i)
        expected.append(i);
    QCOMPARE(mostInside.load(), 1);
    QCOMPARE(workOrder, expected);
    QCOMPARE(doneOrder, expected);
}

void tst_JobWorker::switchFlippedWithJobsQueued_data()
{
    QTest::addColumn<bool>("backAndForth");
    QTest::addColumn<bool>("callersSettings");
    QTest::addColumn<QStringList>("inBackground");

    const QString job = QStringLiteral("job");
    const QString worker = QStringLiteral("worker");
    QTest::newRow("the caller's settings") << false << true << QStringList {job, worker, job};
    QTest::newRow("the run's own settings") << false << false << QStringList {worker, worker, worker};
    QTest::newRow("back and forth, the caller's settings")
        << true << true << QStringList {job, worker, worker, job, worker, job};
    QTest::newRow("back and forth, the run's own settings")
        << true << false << QStringList {worker, worker, worker, worker, worker, worker};
}

void tst_JobWorker::switchFlippedWithJobsQueued()
{
    QFETCH(bool, backAndForth);
    QFETCH(bool, callersSettings);
    QFETCH(QStringList, inBackground);
    QTemporaryDir dir;
    QSettings settings(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);

    const int jobs = 6;
    QList<QStringList> logs(jobs);
    QList<int> finished;
    QObject owner;
    for (int i = 0; i < jobs; ++i) {
        auto *job = new StepsJob(backAndForth, &logs[i], &owner);
        if (callersSettings)
            job->setSettings(&settings);
        connect(job, &Job::finished, this, [&finished, i](Job *job) {
            finished.append(job->error() == NoError ? i : -1);
            // Each next job runs the other way.
            setBackgroundExecution(!backgroundExecution());
        });
        job->start();
    }
    QTRY_COMPARE(finished.size(), jobs);

    QCOMPARE(finished, (QList<int> {0, 1, 2, 3, 4, 5}));
    const QStringList here(inBackground.size(), QStringLiteral("job"));
    for (int i = 0; i < jobs; ++i)
        QCOMPARE(logs[i], i % 2 ? inBackground : here);
}

QTEST_GUILESS_MAIN(tst_JobWorker)
#include "tst_jobworker.moc"
