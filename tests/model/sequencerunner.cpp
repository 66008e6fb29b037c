// SPDX-License-Identifier: BSD-3-Clause
#include "sequencerunner.h"

#include "plannedjob.h"

#include <jobworker.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QThreadPool>
#include <QTimer>

#include <cstdio>
#include <optional>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace Model {

using namespace Credvault;

namespace {

// How long an operation may take before the runner calls it a stall.
constexpr int operationLimitMilliseconds = 60000;

} // namespace

std::atomic<int> SequenceRunner::s_operationInProgress {-1};

SequenceRunner::SequenceRunner(Backend &backend, const QString &root, int apiLevel)
    : backend(backend)
    , root(root)
    , apiLevel(apiLevel)
    , model(backend)
    , callersSettings(std::make_unique<QSettings>(QDir(root).filePath(QStringLiteral("callers.ini")),
                                                  QSettings::IniFormat))
{ }

SequenceRunner::~SequenceRunner()
{
    for (const QPointer<Job> &job : std::as_const(kept))
        delete job.data();
}

qint64 SequenceRunner::sinceAuthentication() const
{
    return model.device.authenticated ? model.device.sinceAuthentication.elapsed() : -1;
}

void SequenceRunner::fail(const QString &signature, const QString &detail)
{
    fail(Mismatch {signature, detail});
}

void SequenceRunner::fail(const Mismatch &mismatch)
{
    if (failed)
        return;
    failed = true;
    failedOperation = currentOperation;
    failure = mismatch;
    Q_EMIT stopped();
}

bool SequenceRunner::run(const QList<Operation> &operations, const QList<int> &indices)
{
    for (const int index : indices) {
        currentOperation = index;
        s_operationInProgress = index;
        // Should the process die, the test knows where.
        std::printf("MODEL-AT %d\n", index);
        std::fflush(stdout);
        runOperation(operations.at(index));
        if (failed)
            return false;
    }
    return true;
}

bool SequenceRunner::waitUntil(const std::function<bool()> &condition, int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.hasExpired(milliseconds))
            return false;
        QEventLoop loop;
        QTimer::singleShot(1, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

void SequenceRunner::runOperation(const Operation &operation)
{
    switch (operation.kind) {
    case OpKind::Jobs:
        runJobs(operation.jobs, false);
        break;
    case OpKind::Device:
        count(QStringLiteral("device changes"));
        model.device.change(operation.device);
        backend.changeDevice(operation.device);
        deviceHistory.append(operation.device);
        if (peer) {
            peer->changeDevice(operation.device);
            if (!peer->waitForAnswers(operationLimitMilliseconds))
                fail(QStringLiteral("second process: no answer"), QStringLiteral("to a device change"));
        }
        break;
    case OpKind::Switch:
        setBackgroundExecution(operation.switchTo);
        break;
    case OpKind::Fault:
        backend.armFault(operation.fault);
        runJobs(operation.jobs, true);
        if (backend.faultFired())
            count(operation.fault.restartsProvider() ? QStringLiteral("provider restarts")
                                                     : QStringLiteral("faults at Java calls that fired"));
        backend.clearFaults();
        break;
    case OpKind::Peer:
        runRace(operation.jobs.at(0), nullptr);
        break;
    case OpKind::Race:
        runRace(operation.jobs.at(0), &operation.jobs.at(1));
        break;
    case OpKind::PeerKilled:
        runKilledPeer(operation.jobs.at(0), operation.killAfterMs);
        break;
    }
}

QPointer<Job> SequenceRunner::startJob(const JobPlan &plan, bool faulted)
{
    Job *job = makeJob(plan, callersSettings.get());
    const QPointer<Job> guard(job);
    // The runner's slot comes first, as a slot connected before start() does.
    connect(job, &Job::finished, this, &SequenceRunner::finished);
    connect(job, &QObject::destroyed, this, &SequenceRunner::destroyed);
    if (plan.autoDelete)
        selfDeleting.append({job, plan});
    else
        kept.append(job);
    startRun(job, plan, faulted);
    switch (plan.deletion) {
    case Deletion::BeforeTurn:
        deleteJob(job, "before their turn", true);
        break;
    case Deletion::AfterDelay:
        QTimer::singleShot(plan.delayMs, this, [this, guard] { deleteWhenAllowed(guard); });
        break;
    case Deletion::None:
    case Deletion::WhileWaitingForLock:
    case Deletion::BeforeApply:
        break;
    }
    return guard;
}

SequenceRunner::RunPointer SequenceRunner::startRun(Job *job, const JobPlan &plan, bool faulted)
{
    auto run = std::make_shared<Run>();
    run->plan = plan;
    run->faulted = faulted;
    run->startedAfterAuthentication = sinceAuthentication();
    pending.append(run);
    operationRuns.append(run);
    unfinishedRuns[job].append(run);
    job->start();
    return run;
}

bool SequenceRunner::hasUnfinishedRuns(Job *job) const
{
    return !unfinishedRuns.value(job).isEmpty();
}

void SequenceRunner::deleteWhenAllowed(const QPointer<Job> &job)
{
    if (!job || failed)
        return;
    // Never while its finished() is being emitted: Qt forbids deleting the
    // sender there, and the documentation says so too.
    if (emitting.value(job.data()) > 0) {
        QTimer::singleShot(1, this, [this, job] { deleteWhenAllowed(job); });
        return;
    }
    deleteJob(job, "after a delay");
}

void SequenceRunner::deletedRun(const RunPointer &run)
{
    if (!run->neverRan)
        model.deletedRun(run->plan);
}

void SequenceRunner::deleteJob(Job *job, const char *when, bool neverRuns)
{
    const QList<RunPointer> runs = unfinishedRuns.take(job);
    if (!runs.isEmpty()) {
        const JobPlan &plan = runs.first()->plan;
        count(QStringLiteral("%1 jobs deleted %2").arg(jobKindName(plan.kind), QLatin1String(when)));
        if (backgroundExecution())
            count(QStringLiteral("jobs deleted with background execution on"));
    }
    for (const RunPointer &run : runs) {
        run->deleted = true;
        run->neverRan = neverRuns;
    }
    deletedByRunner.insert(job);
    delete job;
}

void SequenceRunner::destroyed(QObject *job)
{
    const QList<RunPointer> runs = unfinishedRuns.take(job);
    if (!runs.isEmpty() && !deletedByRunner.contains(job))
        fail(QStringLiteral("a job deleted itself before its run finished"), describe(runs.first()->plan));
    for (const RunPointer &run : runs)
        run->deleted = true;
    deletedByRunner.remove(job);
    emitting.remove(job);
}

void SequenceRunner::finished(Job *job)
{
    if (failed)
        return;
    QList<RunPointer> &runs = unfinishedRuns[job];
    if (runs.isEmpty()) {
        fail(QStringLiteral("finished() without a start"),
             QStringLiteral("%1 %2 key %3")
                 .arg(QString::fromLatin1(job->metaObject()->className()), printable(job->service()),
                      printable(job->key())));
        return;
    }
    const RunPointer run = runs.takeFirst();
    // The runs started before this one have finished, or were deleted.
    while (!pending.isEmpty() && pending.first() != run) {
        const RunPointer earlier = pending.takeFirst();
        if (!earlier->deleted) {
            fail(QStringLiteral("jobs finished out of order"),
                 QStringLiteral("%1\n  finished before\n%2")
                     .arg(describe(run->plan), describe(earlier->plan)));
            return;
        }
        deletedRun(earlier);
    }
    if (pending.isEmpty()) {
        fail(QStringLiteral("finished() of a run that was checked already"), describe(run->plan));
        return;
    }
    pending.removeFirst();
    run->done = true;
    count(QStringLiteral("runs checked"));

    RunContext context;
    context.faulted = run->faulted;
    context.startedAfterAuthentication = run->startedAfterAuthentication;
    context.finishedAfterAuthentication = sinceAuthentication();
    if (const auto mismatch = model.check(run->plan, observe(job, run->plan.kind), context)) {
        fail(*mismatch);
        return;
    }
    ++emitting[job];
    slotAction(job, run->plan);
    --emitting[job];
}

void SequenceRunner::slotAction(Job *job, const JobPlan &plan)
{
    switch (plan.slot) {
    case SlotAction::None:
        return;
    case SlotAction::Flip:
        count(QStringLiteral("switch flips in finished slots"));
        setBackgroundExecution(plan.flipTo);
        return;
    case SlotAction::NestedLoop: {
        if (plan.flipFirst) {
            count(QStringLiteral("switch flips in finished slots"));
            setBackgroundExecution(plan.flipTo);
        }
        count(plan.nested ? QStringLiteral("nested loops with a job, background execution %1")
                                .arg(backgroundExecution() ? QStringLiteral("on") : QStringLiteral("off"))
                          : QStringLiteral("nested loops without a job"));
        QEventLoop loop;
        if (!plan.nested) {
            QTimer::singleShot(plan.loopMs, &loop, &QEventLoop::quit);
            loop.exec();
            return;
        }
        const QPointer<Job> guard = startJob(*plan.nested, false);
        if (!guard || !hasUnfinishedRuns(guard))
            return;
        Job *const nested = guard.data();
        const auto quitWhenDone = [this, &loop, guard] {
            if (!guard || !hasUnfinishedRuns(guard))
                loop.quit();
        };
        connect(this, &SequenceRunner::stopped, &loop, &QEventLoop::quit);
        connect(nested, &Job::finished, &loop, quitWhenDone);
        connect(nested, &QObject::destroyed, &loop, &QEventLoop::quit);
        QTimer::singleShot(operationLimitMilliseconds, &loop, [this, &loop, &plan] {
            fail(QStringLiteral("a nested loop waited for its job for good"), describe(plan));
            loop.quit();
        });
        loop.exec();
        return;
    }
    case SlotAction::Restart: {
        count(plan.waitInLoop ? QStringLiteral("restarts from finished, waited for in a nested loop")
                              : QStringLiteral("restarts from finished"));
        setUpJob(job, *plan.nested, callersSettings.get());
        const RunPointer rerun = startRun(job, *plan.nested, false);
        if (!plan.waitInLoop)
            return;
        QEventLoop loop;
        connect(this, &SequenceRunner::stopped, &loop, &QEventLoop::quit);
        connect(job, &Job::finished, &loop, [&loop, rerun] {
            if (rerun->done)
                loop.quit();
        });
        connect(job, &QObject::destroyed, &loop, &QEventLoop::quit);
        QTimer::singleShot(operationLimitMilliseconds, &loop, [this, &loop, &plan] {
            fail(QStringLiteral("a nested loop waited for the restarted job for good"), describe(plan));
            loop.quit();
        });
        loop.exec();
        return;
    }
    }
}

void SequenceRunner::runJobs(const QList<JobPlan> &jobs, bool faulted)
{
    if (jobs.size() == 1 && jobs.first().deletion == Deletion::WhileWaitingForLock) {
        // Held as another process would hold it: the job waits for it, with
        // the event loop running, until the runner deletes it.
        const QString lockFile = backend.lockFile(jobs.first(), callersSettings.get());
        int held = -1;
#ifndef Q_OS_WIN // no backend there takes a settings lock
        if (!lockFile.isEmpty() && QDir().mkpath(QFileInfo(lockFile).absolutePath()))
            held = ::open(QFile::encodeName(lockFile).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (held >= 0 && ::flock(held, LOCK_EX) != 0) {
            ::close(held);
            held = -1;
        }
#endif
        const QPointer<Job> guard = startJob(jobs.first(), faulted);
        Job *const job = guard.data();
        waitUntil([] { return false; }, 10);
        if (guard && hasUnfinishedRuns(job) && emitting.value(job) == 0)
            deleteJob(job, held >= 0 ? "while waiting for the settings lock" : "after 10 ms", held >= 0);
#ifndef Q_OS_WIN
        if (held >= 0)
            ::close(held);
#endif
    } else if (jobs.size() == 1 && jobs.first().deletion == Deletion::BeforeApply) {
        const QPointer<Job> guard = startJob(jobs.first(), faulted);
        Job *const job = guard.data();
        // Its turn: the work goes to the worker, with background execution on.
        QCoreApplication::processEvents();
        JobWorker::threadPool()->waitForDone();
        if (guard && hasUnfinishedRuns(job) && emitting.value(job) == 0)
            deleteJob(job, "once their work had returned");
    } else {
        for (const JobPlan &plan : jobs)
            startJob(plan, faulted);
    }
    settle();
}

void SequenceRunner::settle()
{
    const bool allOver = waitUntil(
        [this] {
            return failed
                || std::all_of(operationRuns.cbegin(), operationRuns.cend(),
                               [](const RunPointer &run) { return run->done || run->deleted; });
        },
        operationLimitMilliseconds);
    if (!allOver) {
        QStringList stuck;
        for (const RunPointer &run : std::as_const(operationRuns)) {
            if (!run->done && !run->deleted)
                stuck << describe(run->plan);
        }
        fail(QStringLiteral("jobs never finished"), stuck.join(QLatin1Char('\n')));
    }
    for (const QPointer<Job> &job : std::as_const(kept)) {
        if (job)
            deleteJob(job, "at the end");
    }
    kept.clear();
    // The work of deleted jobs ends, and with it their hold on the queue.
    JobWorker::threadPool()->waitForDone();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    while (!failed && !pending.isEmpty()) {
        const RunPointer run = pending.takeFirst();
        if (!run->deleted)
            fail(QStringLiteral("a run was never checked"), describe(run->plan));
        else
            deletedRun(run);
    }
    for (const auto &[job, plan] : std::as_const(selfDeleting)) {
        if (job && !failed)
            fail(QStringLiteral("a job did not delete itself"), describe(plan));
    }
    selfDeleting.clear();
    operationRuns.clear();
}

bool SequenceRunner::startPeer()
{
    if (peer)
        return true;
    peer = std::make_unique<PeerProcess>(root, apiLevel);
    QString error;
    if (!peer->start(&error)) {
        fail(QStringLiteral("second process: cannot start"), error);
        return false;
    }
    for (const DeviceChange change : std::as_const(deviceHistory))
        peer->changeDevice(change);
    return true;
}

void SequenceRunner::runRace(const JobPlan &theirs, const JobPlan *ours)
{
    if (!startPeer())
        return;
    count(ours ? QStringLiteral("races with the second process")
               : QStringLiteral("jobs of the second process"));
    // The answer may come after a mismatch here has ended the operation.
    const auto answer = std::make_shared<std::optional<Observed>>();
    const qint64 started = sinceAuthentication();
    peer->runJob(theirs, [answer](const Observed &observed) { *answer = observed; });
    if (ours)
        startJob(*ours, false);
    if (!waitUntil([&answer, this] { return answer->has_value() || failed; }, operationLimitMilliseconds)) {
        fail(QStringLiteral("second process: no answer"), describe(theirs));
        return;
    }
    settle();
    if (failed)
        return;
    RunContext context;
    context.otherProcess = true;
    context.startedAfterAuthentication = started;
    context.finishedAfterAuthentication = sinceAuthentication();
    if (const auto mismatch = model.check(theirs, **answer, context)) {
        fail(QStringLiteral("second process: ") + mismatch->signature, mismatch->detail);
    }
}

void SequenceRunner::runKilledPeer(const JobPlan &theirs, int killAfterMs)
{
    if (!startPeer())
        return;
    // A process that has just started first reads a store, so that the kill
    // falls in the job rather than in the process's start.
    JobPlan warmUp;
    warmUp.kind = JobKind::List;
    warmUp.service = theirs.service;
    warmUp.callersSettings = theirs.callersSettings;
    peer->runJob(warmUp, [](const Observed &) {});
    if (!peer->waitForAnswers(operationLimitMilliseconds)) {
        fail(QStringLiteral("second process: no answer"), describe(warmUp));
        return;
    }
    const auto answer = std::make_shared<std::optional<Observed>>();
    const qint64 started = sinceAuthentication();
    peer->runJob(theirs, [answer](const Observed &observed) { *answer = observed; });
    QElapsedTimer clock;
    clock.start();
    waitUntil([&] { return clock.hasExpired(killAfterMs); }, killAfterMs + 1000);
    peer->kill();
    peer.reset();
    if (!answer->has_value()) {
        count(QStringLiteral("second process killed during %1 job").arg(jobKindName(theirs.kind)));
        model.deletedRun(theirs);
        return;
    }
    count(QStringLiteral("second process killed after its job"));
    RunContext context;
    context.otherProcess = true;
    context.startedAfterAuthentication = started;
    context.finishedAfterAuthentication = sinceAuthentication();
    if (const auto mismatch = model.check(theirs, **answer, context))
        fail(QStringLiteral("second process: ") + mismatch->signature, mismatch->detail);
}

bool SequenceRunner::verify(int index)
{
    currentOperation = index;
    s_operationInProgress = index;
    PeerProcess fresh(root, apiLevel);
    QString error;
    if (!fresh.start(&error)) {
        fail(QStringLiteral("fresh process: cannot start"), error);
        return false;
    }
    for (const DeviceChange change : std::as_const(deviceHistory))
        fresh.changeDevice(change);
    // Everything that can be read is read.
    fresh.changeDevice(DeviceChange::Unlock);
    model.device.change(DeviceChange::Unlock);

    const auto runThere = [this, &fresh](const JobPlan &job, bool authenticate) {
        if (authenticate) {
            fresh.changeDevice(DeviceChange::Authenticate);
            model.device.change(DeviceChange::Authenticate);
        }
        const auto answer = std::make_shared<std::optional<Observed>>();
        fresh.runJob(job, [answer](const Observed &observed) { *answer = observed; });
        if (!fresh.waitForAnswers(operationLimitMilliseconds) || !answer->has_value()) {
            fail(QStringLiteral("fresh process: no answer"), describe(job));
            return;
        }
        RunContext context;
        context.otherProcess = true;
        context.justAuthenticated = authenticate;
        if (const auto mismatch = model.check(job, **answer, context))
            fail(QStringLiteral("read back in a fresh process: ") + mismatch->signature, mismatch->detail);
    };
    const bool protection = backend.capabilities().device;
    for (const JobPlan &job : model.knownEntries()) {
        runThere(job, protection);
        if (failed)
            return false;
        // Whatever the sequence left, the presence check finds what the read found.
        if (backend.capabilities().presenceCheck) {
            JobPlan contains = job;
            contains.kind = JobKind::Contains;
            runThere(contains, false);
            if (failed)
                return false;
        }
    }
    for (const JobPlan &job : model.knownStores()) {
        runThere(job, false);
        if (failed)
            return false;
    }
    return true;
}

} // namespace Model
