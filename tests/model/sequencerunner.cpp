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

// Runs planned operations against a backend while a model follows along, and stops at the first
// report that the model does not accept. Starting a job enters its run in the list of pending
// runs, kept in start order, and among the unfinished runs of its job; finished() takes it out of
// both, has the model check it and carries out the planned slot action. An operation ends in
// settle(), which waits until its runs are done or deleted. Some operations send jobs to a second
// process on the same root, and verify() reads everything back in a fresh one.
std::atomic<int> SequenceRunner::s_operationInProgress {-1};

// All jobs that ask for the caller's settings share the one object made here, an INI file under
// the root. The prompts are polled every 5 ms, and just for a backend with keys that need the user
// for every use.
SequenceRunner::SequenceRunner(Backend &backend, const QString &root, int apiLevel)
    : backend(backend)
    , root(root)
    , apiLevel(apiLevel)
    , model(backend)
    , callersSettings(std::make_unique<QSettings>(QDir(root).filePath(QStringLiteral("callers.ini")),
                                                  QSettings::IniFormat))
    , perUse(backend.capabilities().perUse)
{
    model.apiLevel = apiLevel;
    if (perUse) {
        connect(&promptWatch, &QTimer::timeout, this, &SequenceRunner::watchPrompts);
        promptWatch.start(5);
    }
}

// A job that is gone already has left a null pointer here, and deleting null does nothing. The
// members still exist in the destructor's body, so destroyed() can still use them.
SequenceRunner::~SequenceRunner()
{
    for (const QPointer<Job> &job : std::as_const(kept))
        delete job.data();
}

// Gives -1 while the device counts as not authenticated, so that 0 ms means just now.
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
    // The first mismatch is the one kept: after it the model and the store may disagree, and later
    // mismatches could be mere consequences.
    if (failed)
        return;
    failed = true;
    failedOperation = currentOperation;
    failure = mismatch;
    // The nested loops of slotAction() quit on this signal; without it they would wait for jobs
    // that finished() no longer looks at.
    Q_EMIT stopped();
}

bool SequenceRunner::run(const QList<Operation> &operations, const QList<int> &indices)
{
    // The indices pick from the full list, and a failure carries the index there, not the position
    // in the run. With indices 0, 2 and 5, a failure in the third operation run is reported as
    // operation 5.
    for (const int index : indices) {
        currentOperation = index;
        s_operationInProgress = index;
        // Should the process die, the test knows where.
        std::printf("MODEL-AT %d\n", index);
        // Output to a pipe is buffered, and a crash would take an unflushed line with it.
        std::fflush(stdout);
        runOperation(operations.at(index));
        if (failed)
            return false;
    }
    return true;
}

// The condition is tested before the clock, so one that holds already returns true at once, and
// one that comes true in the last round still counts. A condition that is never true makes this a
// plain wait with the event loop running.
bool SequenceRunner::waitUntil(const std::function<bool()> &condition, int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.hasExpired(milliseconds))
            return false;
        // Each round runs the event loop for about 1 ms, since the jobs' signals and the second
        // process's answers arrive through it.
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
        runJobs(operation.jobs, nullptr);
        break;
    case OpKind::Device:
        count(QStringLiteral("device changes"));
        // Model, backend and second process must go through the same changes, or the next job
        // would be judged by another device state than it met.
        model.device.change(operation.device);
        backend.changeDevice(operation.device);
        // startPeer() and verify() replay this history in processes that start later.
        deviceHistory.append(operation.device);
        if (peer) {
            // The answer is waited for, so that no later job of this process runs while the other
            // still has the old state.
            peer->changeDevice(operation.device);
            if (!peer->waitForAnswers(operationLimitMilliseconds))
                fail(QStringLiteral("second process: no answer"), QStringLiteral("to a device change"));
        }
        break;
    case OpKind::Switch:
        setBackgroundExecution(operation.switchTo);
        break;
    case OpKind::Fault:
        runJobs(operation.jobs, &operation.fault);
        // Asked before clearFaults(), which may forget that the fault fired.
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
    // Once the faults are over: the looks are ordinary runs.
    lookAtCancelledChanges();
}

// The returned pointer may be null already: a plan that deletes its job before its turn does so in
// here. Callers have to test it before they use the job.
QPointer<Job> SequenceRunner::startJob(const JobPlan &plan, const Fault *fault)
{
    Job *job = makeJob(plan, callersSettings.get());
    const QPointer<Job> guard(job);
    // The runner's slot comes first, as a slot connected before start() does.
    connect(job, &Job::finished, this, &SequenceRunner::finished);
    connect(job, &QObject::destroyed, this, &SequenceRunner::destroyed);
    // settle() treats the two lists in opposite ways: it deletes the kept jobs itself, and demands
    // that the self-deleting ones are gone by then.
    if (plan.autoDelete)
        selfDeleting.append({job, plan});
    else
        kept.append(job);
    // The job has no run yet, so this cancel() must have no effect, and the start below must run
    // as if it had not been called.
    if (plan.stopBy != StopBy::Deleting)
        cancelJob(job, "before start()");
    startRun(job, plan, fault);
    switch (plan.stopAt) {
    case StopPhase::BeforeTurn:
        // The event loop has not run since start(), so the job cannot have had its turn; the last
        // argument records that its work must never happen.
        stopJob(job, plan.stopBy, "before their turn", true);
        break;
    case StopPhase::AfterDelay:
        // The timer holds the guarded pointer, not the job, which may have finished and deleted
        // itself by the time it fires.
        QTimer::singleShot(plan.delayMs, this,
                           [this, guard, by = plan.stopBy] { stopWhenAllowed(guard, by); });
        break;
    case StopPhase::None:
    case StopPhase::WhileWaitingForLock:
    case StopPhase::BeforeApply:
    case StopPhase::WhilePromptShows: // by watchPrompts(), which finds its prompt staying
        break;
    }
    return guard;
}

// Serves first starts and restarts from a finished slot alike; each start gets a run of its own,
// so one job can have several over its life.
SequenceRunner::RunPointer SequenceRunner::startRun(Job *job, const JobPlan &plan, const Fault *fault)
{
    auto run = std::make_shared<Run>();
    run->plan = plan;
    run->faulted = fault != nullptr;
    // Taken before start(): together with the time taken in finished() it brackets the moment at
    // which the job ran.
    run->startedAfterAuthentication = sinceAuthentication();
    run->id = ++lastRunId;
    runsById.insert(run->id, run);
    // The title tells whose prompt shows.
    if (auto *read = qobject_cast<ReadPasswordJob *>(job))
        read->setPromptTitle(QStringLiteral("run %1").arg(run->id));
    // The run must be in all three lists before start(), as finished() looks it up by its job and
    // by its place in the order.
    pending.append(run);
    operationRuns.append(run);
    unfinishedRuns[job].append(run);
    decideNext();
    // Armed last: the runner's own Java calls come before.
    if (fault)
        backend.armFault(*fault);
    job->start();
    return run;
}

// Prepares the run that is next in line, once. What a read meets depends on the runs before it, so
// its prompt can be foretold only when they have been checked. With reads A and B pending, B's
// answer is chosen after A has been checked and taken off the list.
void SequenceRunner::decideNext()
{
    // Deleted runs report nothing, so they are settled here as soon as they reach the head.
    while (!pending.isEmpty() && pending.first()->deleted)
        deletedRun(pending.takeFirst());
    if (!perUse || pending.isEmpty() || pending.first()->decided)
        return;
    const RunPointer run = pending.first();
    run->decided = true;
    const JobPlan &plan = run->plan;
    if (plan.kind != JobKind::Read || !plan.prompt || model.readPrompts(plan) == StoreModel::Share::None)
        return;
    // A prompt takes the answer scripted first: one that an earlier read
    // did not use, or this one's. Without one, it waits for the user.
    if (queuedAnswers.isEmpty() && plan.prompt->answer != PromptAnswer::Unanswered) {
        const PromptScript answer = model.fittingAnswer(plan, *plan.prompt);
        backend.scriptPrompt(answer);
        queuedAnswers.append(answer);
    }
    // An empty queue gives a default script, which stands for a prompt that nobody answers.
    run->answer = queuedAnswers.value(0);
    run->mayStay = model.promptStays(plan, run->answer) != StoreModel::Share::None;
}

// Matches prompts shown since the last call with the runs they belong to. The backend's list keeps
// growing, and promptsSeen marks how far it has been read; each prompt uses up one scripted
// answer, in order.
void SequenceRunner::syncPrompts()
{
    if (!perUse)
        return;
    const QStringList shown = backend.shownPrompts();
    for (; promptsSeen < shown.size(); ++promptsSeen) {
        const PromptScript answer = queuedAnswers.isEmpty() ? PromptScript() : queuedAnswers.takeFirst();
        const QString &title = shown.at(promptsSeen);
        // The title that startRun() set carries the id: "run 12" without its first four characters
        // is 12. A run that no longer exists gives null and counts as a prompt of no read.
        const RunPointer run = runsById.value(title.mid(4).toInt()).lock();
        if (!title.startsWith(QLatin1String("run ")) || !run) {
            fail(QStringLiteral("a prompt of no read"), title);
            return;
        }
        // A read may prompt more than once; the first prompt fixes the answer it is judged by, the
        // later ones add to the count.
        if (run->prompts++ == 0) {
            run->answer = answer;
            run->promptShown.start();
        }
    }
}

// Called from the timer, stops a read whose prompt would otherwise stay for good, so that the
// operation can end. It acts where the plan says so, and also where the scripted answer turns out
// not to close the prompt.
void SequenceRunner::watchPrompts()
{
    if (failed)
        return;
    // The run whose turn it is.
    RunPointer head;
    // Cancelled runs are passed over, as they stay in the list until their posted finished()
    // arrives.
    for (const RunPointer &run : std::as_const(pending)) {
        if (!run->deleted && !run->done && !run->cancelled) {
            head = run;
            break;
        }
    }
    if (!head || !head->mayStay || !backend.promptShowing())
        return;
    syncPrompts();
    if (head->prompts == 0 || head->done || head->deleted)
        return;
    // Asked again with the answer that the prompt really took, which may differ from the one
    // foreseen when the run was decided. A prompt sure to stay is stopped at once; one that may
    // still close by itself gets 1000 ms first.
    const StoreModel::Share stays = model.promptStays(head->plan, head->answer);
    if (stays == StoreModel::Share::None
        || (stays == StoreModel::Share::Some && !head->promptShown.hasExpired(1000)))
        return;
    Job *job = nullptr;
    for (auto it = unfinishedRuns.cbegin(); it != unfinishedRuns.cend(); ++it) {
        if (it.value().contains(head))
            job = static_cast<Job *>(it.key());
    }
    // A job must not be deleted while it emits finished(). Nothing is lost by leaving: the next
    // tick tries again.
    if (!job || emitting.value(job) > 0)
        return;
    // Read before the stop, since the check below wants exactly one cancellation more: 3 before
    // means 4 after.
    const int cancelled = backend.promptCancellations();
    const bool planned = head->plan.stopAt == StopPhase::WhilePromptShows;
    const StopBy by = planned ? head->plan.stopBy : StopBy::Deleting;
    count(QStringLiteral("jobs %1 while their prompt shows%2")
              .arg(by == StopBy::Cancelling ? QStringLiteral("cancelled") : QStringLiteral("deleted"),
                   planned ? QString() : QStringLiteral(", answered in vain")));
    stopJob(job, by, "while their prompt shows");
    // Not checked for a prompt that merely may stay, because it could have closed by itself just
    // before the stop.
    if (stays == StoreModel::Share::All
        && (backend.promptShowing() || backend.promptCancellations() != cancelled + 1))
        fail(by == StopBy::Cancelling ? QStringLiteral("cancelling a read did not dismiss its prompt")
                                      : QStringLiteral("deleting a read did not cancel its prompt"),
             describe(head->plan));
}

bool SequenceRunner::hasUnfinishedRuns(Job *job) const
{
    return !unfinishedRuns.value(job).isEmpty();
}

// Does nothing if the job is gone or the sequence has failed. Otherwise it puts itself off by 1 ms
// at a time until the job's slots have returned.
void SequenceRunner::stopWhenAllowed(const QPointer<Job> &job, StopBy by)
{
    if (!job || failed)
        return;
    // Never deleted while its finished() is being emitted: Qt forbids deleting
    // the sender there, and the documentation says so too. A cancel() there
    // stops only a run that the slot has started since.
    if (by != StopBy::Cancelling && emitting.value(job.data()) > 0) {
        QTimer::singleShot(1, this, [this, job, by] { stopWhenAllowed(job, by); });
        return;
    }
    stopJob(job, by, "after a delay");
}

void SequenceRunner::deletedRun(const RunPointer &run)
{
    // A run that never had its turn cannot have touched the store, so the model is not told of it.
    if (!run->neverRuns)
        model.deletedRun(run->plan);
}

// After either of the ways that delete, the pointer is dangling, so callers must not use the job
// again. neverRuns says that the job cannot have begun its work.
void SequenceRunner::stopJob(Job *job, StopBy by, const char *when, bool neverRuns)
{
    switch (by) {
    case StopBy::Deleting:
        deleteJob(job, when, neverRuns);
        return;
    case StopBy::Cancelling:
        cancelJob(job, when, neverRuns);
        return;
    case StopBy::CancellingThenDeleting:
        // The finished() that cancel() has posted must never come.
        cancelJob(job, when, neverRuns);
        deleteJob(job, "right after their cancel()", neverRuns);
        return;
    }
}

void SequenceRunner::cancelJob(Job *job, const char *when, bool neverRuns)
{
    // Its prompt, if it has shown one, is told apart from the next run's.
    syncPrompts();
    const QList<RunPointer> runs = unfinishedRuns.value(job);
    if (runs.isEmpty()) {
        // Nothing may happen: a finished() would come without a start.
        count(QStringLiteral("cancel() without a run under way, %1").arg(QLatin1String(when)));
    } else {
        count(QStringLiteral("%1 jobs cancelled %2")
                  .arg(jobKindName(runs.first()->plan.kind), QLatin1String(when)));
        if (backgroundExecution())
            count(QStringLiteral("jobs cancelled with background execution on"));
    }
    // Marked before cancel() is called, so that whatever the job reports from then on is judged as
    // a cancelled run. A second cancel() leaves the marks of the first alone: a run that could not
    // have begun then stays so.
    for (const RunPointer &run : runs) {
        if (!run->cancelled) {
            run->cancelled = true;
            run->neverRuns = neverRuns;
        }
    }
    // While this is set, finished() of any job counts as a mismatch, which is how a signal emitted
    // from inside cancel() is caught.
    cancelling = job;
    job->cancel();
    cancelling = nullptr;
}

void SequenceRunner::deleteJob(Job *job, const char *when, bool neverRuns)
{
    // Its prompt, if it has shown one, is told apart from the next run's.
    syncPrompts();
    // Taking the runs out leaves destroyed() nothing to find, so it does not mistake this for a
    // job that deleted itself.
    const QList<RunPointer> runs = unfinishedRuns.take(job);
    if (!runs.isEmpty()) {
        const JobPlan &plan = runs.first()->plan;
        count(QStringLiteral("%1 jobs deleted %2").arg(jobKindName(plan.kind), QLatin1String(when)));
        if (backgroundExecution())
            count(QStringLiteral("jobs deleted with background execution on"));
    }
    for (const RunPointer &run : runs) {
        run->deleted = true;
        // Once true it stays true: a job cancelled before its turn and deleted later still never
        // ran.
        run->neverRuns = run->neverRuns || neverRuns;
    }
    deletedByRunner.insert(job);
    // Goes before the delete, so that the answer for the next read is in place by the time the
    // delete lets that read go ahead.
    decideNext();
    delete job;
}

// The Job part of the object is gone when this is called, so the pointer serves as a key and is
// not looked into.
void SequenceRunner::destroyed(QObject *job)
{
    const QList<RunPointer> runs = unfinishedRuns.take(job);
    // Runs still listed here belong to a job that the runner did not delete, so it went away
    // without reporting them.
    if (!runs.isEmpty() && !deletedByRunner.contains(job))
        fail(QStringLiteral("a job deleted itself before its run finished"), describe(runs.first()->plan));
    for (const RunPointer &run : runs)
        run->deleted = true;
    // A later job may be given the same address, and entries left behind would then be taken for
    // its own.
    deletedByRunner.remove(job);
    emitting.remove(job);
}

// Checks one finished run: takes it off the lists, tests the order, compares the report with the
// model, and then does what the plan wants from a slot. It is entered again from inside itself
// when a slot action runs a nested loop.
void SequenceRunner::finished(Job *job)
{
    if (failed)
        return;
    // No slot may run inside cancel(): its caller may be about to delete a job.
    if (cancelling) {
        fail(cancelling == job ? QStringLiteral("finished() from inside its cancel()")
                               : QStringLiteral("finished() of another job from inside cancel()"),
             QStringLiteral("%1 %2 key %3 finished inside cancel() of %4 %5 key %6")
                 .arg(QString::fromLatin1(job->metaObject()->className()), printable(job->service()),
                      printable(job->key()), QString::fromLatin1(cancelling->metaObject()->className()),
                      printable(cancelling->service()), printable(cancelling->key())));
        return;
    }
    QList<RunPointer> &runs = unfinishedRuns[job];
    if (runs.isEmpty()) {
        fail(QStringLiteral("finished() without a start"),
             QStringLiteral("%1 %2 key %3")
                 .arg(QString::fromLatin1(job->metaObject()->className()), printable(job->service()),
                      printable(job->key())));
        return;
    }
    // A job's own runs report in the order they were started, so the oldest one is meant.
    const RunPointer run = runs.takeFirst();
    const Observed observed = observe(job, run->plan.kind);
    // A run that reports Cancelled changed nothing, and its finished() is
    // posted: runs started after it may finish first. Any other run finishes
    // after those started before it.
    if (run->cancelled && observed.error == Cancelled && pending.contains(run)) {
        pending.removeOne(run);
    } else {
        if (run->overtaken) {
            fail(QStringLiteral("jobs finished out of order"),
                 QStringLiteral("%1\n  reported %2 after runs started later")
                     .arg(describe(run->plan), errorName(observed.error)));
            return;
        }
        // Clears away what was started before this run. With a cancelled A, a deleted B and this
        // run C pending, A is marked overtaken and stays, B goes to the model as deleted, and C is
        // then removed, which leaves A alone. Any other earlier run means that the order was
        // broken.
        for (qsizetype i = 0; i < pending.size() && pending.at(i) != run;) {
            const RunPointer earlier = pending.at(i);
            if (earlier->cancelled && !earlier->deleted) {
                earlier->overtaken = true;
                ++i;
                continue;
            }
            pending.removeAt(i);
            if (!earlier->deleted) {
                fail(QStringLiteral("jobs finished out of order"),
                     QStringLiteral("%1\n  finished before\n%2")
                         .arg(describe(run->plan), describe(earlier->plan)));
                return;
            }
            deletedRun(earlier);
        }
        // The loop above ends without finding a run that is no longer pending, so this is where a
        // second report of it shows.
        if (!pending.removeOne(run)) {
            fail(QStringLiteral("finished() of a run that was checked already"), describe(run->plan));
            return;
        }
    }
    // Set before the slot action, as settle() and the loop around a restart wait for this flag.
    run->done = true;
    count(QStringLiteral("runs checked"));
    // Brings the run's prompt count and answer up to date before they go into the context.
    syncPrompts();

    RunContext context;
    context.faulted = run->faulted;
    context.startedAfterAuthentication = run->startedAfterAuthentication;
    context.finishedAfterAuthentication = sinceAuthentication();
    // A fault may have hit the runner's own look at the prompts.
    if (perUse && !run->faulted)
        context.prompts = run->prompts;
    context.answer = run->answer;
    if (run->cancelled) {
        if (!checkCancelled(run, observed, context))
            return;
    } else if (auto mismatch = model.check(run->plan, observed, context)) {
        // The job is then a look by lookAtCancelledChanges(), and the fault lies with the
        // cancelled change rather than with the look.
        if (!lookingAt.isEmpty()) {
            mismatch->signature.prepend(QStringLiteral("a change that reported Cancelled was made: "));
            mismatch->detail += QStringLiteral("\n  after: ") + lookingAt;
        }
        fail(*mismatch);
        return;
    }
    if (run->prompts > 0)
        count(QStringLiteral("reads for every use answered %1: %2")
                  .arg(describe(run->answer), errorName(observed.error)));
    // Comes after the check, which has brought the model up to this run, and before the slot
    // action, whose nested loop may already let the next read prompt.
    decideNext();
    // A counter and not a flag: a job restarted and waited for in its own slot emits finished()
    // within finished(), and is at 2 then. At 1 again, it still must not be deleted.
    ++emitting[job];
    // Inside its own finished(), with no run started since: nothing happens.
    if (run->cancelled)
        cancelJob(job, "in their finished()");
    slotAction(job, run->plan);
    --emitting[job];
}

// A cancel() may come too late, so a run may also report its real outcome, which then has to fit
// the model like any other. A run stopped before its turn has no such excuse and must report
// Cancelled.
bool SequenceRunner::checkCancelled(const RunPointer &run, const Observed &observed,
                                    const RunContext &context)
{
    const JobPlan &plan = run->plan;
    if (observed.error != Cancelled) {
        if (run->neverRuns) {
            fail(jobKindName(plan.kind)
                     + QStringLiteral(": %1 from a job cancelled before it could run")
                           .arg(errorName(observed.error)),
                 describe(plan));
            return false;
        }
        count(
            QStringLiteral("cancelled runs that reported their outcome, %1").arg(errorName(observed.error)));
        if (auto mismatch = model.check(plan, observed, context)) {
            mismatch->signature.prepend(QStringLiteral("cancelled, "));
            fail(*mismatch);
            return false;
        }
        return true;
    }
    count(QStringLiteral("cancelled %1 runs that reported Cancelled").arg(jobKindName(plan.kind)));
    if (observed.message.isEmpty()) {
        fail(jobKindName(plan.kind) + QStringLiteral(": Cancelled without a message"), describe(plan));
        return false;
    }
    // Nothing changed: the model stays as it was, and what the run would
    // have changed is read once the operation is over.
    model.cancelledRun(plan);
    // The other kinds change nothing, so there is nothing to look at after them.
    if (plan.kind == JobKind::Write || plan.kind == JobKind::Delete || plan.kind == JobKind::DeleteAll)
        cancelledChanges.append(plan);
    return true;
}

// Proves that a change which reported Cancelled left the store alone, by running an ordinary job
// on the same place and having the model, which was not changed, check it.
void SequenceRunner::lookAtCancelledChanges()
{
    // Emptied even if the sequence has failed, so that no change is looked at twice.
    const QList<JobPlan> changes = std::exchange(cancelledChanges, {});
    for (const JobPlan &change : changes) {
        if (failed)
            return;
        JobPlan look;
        look.service = change.service;
        look.callersSettings = change.callersSettings;
        // A delete-all is looked at through the whole list, a write or delete through its one
        // entry.
        if (change.kind == JobKind::DeleteAll) {
            look.kind = JobKind::List;
        } else {
            look.kind = JobKind::Read;
            look.key = change.key;
            // A look that shows no prompt.
            if (model.readPrompts(look) != StoreModel::Share::None)
                look.kind = JobKind::Contains;
        }
        count(
            QStringLiteral("looks at what a cancelled %1 would have changed").arg(jobKindName(change.kind)));
        // Has to be set until settle() returns, because finished() reads it when the look reports.
        lookingAt = describe(change);
        startJob(look, nullptr);
        settle();
        lookingAt.clear();
    }
}

// Runs inside the job's finished(), so the job cannot be deleted here, and other jobs may start,
// finish and be stopped while a nested loop runs.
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
        // With the flip first, the switch changes before the nested job starts, so that job
        // already meets the new setting.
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
        const QPointer<Job> guard = startJob(*plan.nested, nullptr);
        // The nested job's plan may have deleted it before its turn; no signal would come any
        // more, and the loop would not end until its time limit.
        if (!guard || !hasUnfinishedRuns(guard))
            return;
        Job *const nested = guard.data();
        // Runs after finished(), which was connected earlier and has already taken the run off the
        // list. If the nested job restarted itself in its own slot, a run is still listed and the
        // loop goes on.
        const auto quitWhenDone = [this, &loop, guard] {
            if (!guard || !hasUnfinishedRuns(guard))
                loop.quit();
        };
        connect(this, &SequenceRunner::stopped, &loop, &QEventLoop::quit);
        connect(nested, &Job::finished, &loop, quitWhenDone);
        connect(nested, &QObject::destroyed, &loop, &QEventLoop::quit);
        // The timer belongs to the loop, so it goes with it and cannot fire later into variables
        // that no longer exist.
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
        // The job keeps its class, so the nested plan must be of the same kind; its properties
        // replace those of the run that has just finished.
        setUpJob(job, *plan.nested, callersSettings.get());
        const RunPointer rerun = startRun(job, *plan.nested, nullptr);
        if (!plan.waitInLoop)
            return;
        QEventLoop loop;
        connect(this, &SequenceRunner::stopped, &loop, &QEventLoop::quit);
        // Tests the rerun itself and not the mere signal. The runner's slot was connected first,
        // so done is already set when the rerun's own finished() gets here.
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

// Starts the jobs in a row, then waits for them. Two stop phases need a plan of exactly one job,
// because the runner has to bring that job to a certain point before it stops it.
void SequenceRunner::runJobs(const QList<JobPlan> &jobs, const Fault *fault)
{
    if (jobs.size() == 1 && jobs.first().stopAt == StopPhase::WhileWaitingForLock) {
        // Held as another process would hold it: the job waits for it, with
        // the event loop running, until the runner stops it.
        const QString lockFile = backend.lockFile(jobs.first(), callersSettings.get());
        int held = -1;
#ifndef Q_OS_WIN // no backend there takes a settings lock
        // A flock() lock belongs to the open file, not to the process, so this descriptor keeps
        // out the job's own one although both are in the same process.
        if (!lockFile.isEmpty() && QDir().mkpath(QFileInfo(lockFile).absolutePath()))
            held = ::open(QFile::encodeName(lockFile).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        // Without the lock the job is simply stopped after 10 ms, and it may then have run, which
        // is why neverRuns follows from held.
        if (held >= 0 && ::flock(held, LOCK_EX) != 0) {
            ::close(held);
            held = -1;
        }
#endif
        const QPointer<Job> guard = startJob(jobs.first(), fault);
        Job *const job = guard.data();
        // The condition never holds, so this runs the event loop for 10 ms, enough to let the job
        // have its turn and reach the lock.
        waitUntil([] { return false; }, 10);
        // The job may have finished or gone in the meantime; there is then nothing left to stop.
        if (guard && hasUnfinishedRuns(job) && emitting.value(job) == 0)
            stopJob(job, jobs.first().stopBy,
                    held >= 0 ? "while waiting for the settings lock" : "after 10 ms", held >= 0);
#ifndef Q_OS_WIN
        // Closing gives the lock back. It must come after the stop, or the job could get the lock
        // and do its work first.
        if (held >= 0)
            ::close(held);
#endif
    } else if (jobs.size() == 1 && jobs.first().stopAt == StopPhase::BeforeApply) {
        const QPointer<Job> guard = startJob(jobs.first(), fault);
        Job *const job = guard.data();
        // Its turn: the work goes to the worker, with background execution on.
        QCoreApplication::processEvents();
        // Blocks without running the event loop, so a result that the worker has posted stays
        // undelivered, and the stop falls between the work and its use.
        JobWorker::threadPool()->waitForDone();
        if (guard && hasUnfinishedRuns(job) && emitting.value(job) == 0)
            stopJob(job, jobs.first().stopBy, "once their work had returned");
    } else {
        for (const JobPlan &plan : jobs)
            startJob(plan, fault);
    }
    settle();
}

// Ends each batch of jobs: waits for them, deletes those that are left, lets the workers finish
// and checks that no run went unreported. The next operation then starts with empty lists.
void SequenceRunner::settle()
{
    const bool allOver = waitUntil(
        [this] {
            // Looked up afresh each round, since slot actions may add runs while this waits. A
            // failure ends the wait, as finished() marks no more runs as done from then on.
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
    // processEvents() does not carry out every deleteLater(), so these are sent explicitly;
    // otherwise a job that had asked for its deletion would look as if it had not.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // What is left must have been deleted, as every other run leaves the list in finished().
    while (!failed && !pending.isEmpty()) {
        const RunPointer run = pending.takeFirst();
        if (!run->deleted)
            fail(QStringLiteral("a run was never checked"), describe(run->plan));
        else
            deletedRun(run);
    }
    for (const auto &[job, plan] : std::as_const(selfDeleting)) {
        // The guarded pointer is null once the job has gone, so one that still points somewhere
        // belongs to a job that stayed.
        if (job && !failed)
            fail(QStringLiteral("a job did not delete itself"), describe(plan));
    }
    selfDeleting.clear();
    operationRuns.clear();
}

// The second process is started when first needed and then kept until runKilledPeer() ends it.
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
    // Brings the new process to the device state that the sequence has reached; these commands go
    // out before any job does.
    for (const DeviceChange change : std::as_const(deviceHistory))
        peer->changeDevice(change);
    // Answers scripted for a killed process went with it.
    peerAnswers.clear();
    return true;
}

// Does for another process what decideNext() does for this one: scripts an answer unless an unused
// one is waiting, and works out from the model how the prompt will end. The queue passed in must
// be the one kept for that process.
PeerProcess::PromptStays SequenceRunner::preparePrompt(const JobPlan &job, PeerProcess &process,
                                                       QList<PromptScript> &queued, PromptScript *answer,
                                                       const std::optional<PromptScript> &planned)
{
    *answer = PromptScript();
    if (!perUse || job.kind != JobKind::Read || !planned || model.readPrompts(job) == StoreModel::Share::None)
        return PeerProcess::PromptStays::Never;
    if (queued.isEmpty() && planned->answer != PromptAnswer::Unanswered) {
        const PromptScript fitting = model.fittingAnswer(job, *planned);
        process.scriptPrompt(fitting);
        queued.append(fitting);
    }
    *answer = queued.value(0);
    // The other process has to stop such a read itself, since the runner cannot see its prompts:
    // at once if the prompt is sure to stay, after a while if it may.
    switch (model.promptStays(job, *answer)) {
    case StoreModel::Share::None:
        return PeerProcess::PromptStays::Never;
    case StoreModel::Share::Some:
        return PeerProcess::PromptStays::Maybe;
    case StoreModel::Share::All:
        break;
    }
    return PeerProcess::PromptStays::Always;
}

void SequenceRunner::usedPrompts(const Observed &observed, QList<PromptScript> &queued)
{
    // A prompt that nobody answers takes nothing from the queue, so there can be more prompts than
    // answers: 2 prompts with 1 answer queued remove 1.
    for (int i = 0; i < observed.prompts && !queued.isEmpty(); ++i)
        queued.removeFirst();
}

// Runs a job in the second process, and at the same time one here if given. Our job is checked as
// it finishes, theirs once ours is over.
void SequenceRunner::runRace(const JobPlan &theirs, const JobPlan *ours)
{
    if (!startPeer())
        return;
    count(ours ? QStringLiteral("races with the second process")
               : QStringLiteral("jobs of the second process"));
    // The answer may come after a mismatch here has ended the operation.
    const auto answer = std::make_shared<std::optional<Observed>>();
    // Taken before the command is sent, so that it is not later than the real start over there.
    const qint64 started = sinceAuthentication();
    PromptScript promptAnswer;
    const PeerProcess::PromptStays stays =
        preparePrompt(theirs, *peer, peerAnswers, &promptAnswer, theirs.prompt);
    peer->runJob(
        theirs, [answer](const Observed &observed) { *answer = observed; }, stays);
    if (ours)
        startJob(*ours, nullptr);
    // A failure here ends the wait too, and then there may be no answer; the test after settle()
    // returns before it would be used.
    if (!waitUntil([&answer, this] { return answer->has_value() || failed; }, operationLimitMilliseconds)) {
        fail(QStringLiteral("second process: no answer"), describe(theirs));
        return;
    }
    settle();
    if (failed)
        return;
    // Comes before the look at deletedAtPrompt, because a prompt that was shown has used up its
    // answer even if the job was then deleted.
    usedPrompts(**answer, peerAnswers);
    if ((*answer)->deletedAtPrompt) {
        count(QStringLiteral("jobs of the second process deleted while their prompt shows"));
        model.deletedRun(theirs);
        return;
    }
    if (!checkPeerAnswer(theirs, **answer, started, promptAnswer))
        return;
    if ((*answer)->prompts > 0)
        count(QStringLiteral("reads for every use of the second process answered %1")
                  .arg(describe(promptAnswer)));
}

// Kills the second process a given time after it was sent a job. Whether the job got through is
// open unless its answer arrived first.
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
    PromptScript promptAnswer;
    const PeerProcess::PromptStays stays =
        preparePrompt(theirs, *peer, peerAnswers, &promptAnswer, theirs.prompt);
    peer->runJob(
        theirs, [answer](const Observed &observed) { *answer = observed; }, stays);
    QElapsedTimer clock;
    clock.start();
    // The limit is a second longer than the wait, so the condition ends it: with 20 ms, it returns
    // after about 20 and not at 1020.
    waitUntil([&] { return clock.hasExpired(killAfterMs); }, killAfterMs + 1000);
    peer->kill();
    // The next operation that needs a second process starts a new one.
    peer.reset();
    // Without an answer the job may have done its work or not, as with a job deleted under way, so
    // the model is told the same.
    if (!answer->has_value()) {
        count(QStringLiteral("second process killed during %1 job").arg(jobKindName(theirs.kind)));
        model.deletedRun(theirs);
        return;
    }
    count(QStringLiteral("second process killed after its job"));
    if ((*answer)->deletedAtPrompt) {
        model.deletedRun(theirs);
        return;
    }
    // An answer that came before the kill is binding, and the change it reports must have been
    // made.
    checkPeerAnswer(theirs, **answer, started, promptAnswer);
}

bool SequenceRunner::checkPeerAnswer(const JobPlan &theirs, const Observed &observed, qint64 started,
                                     const PromptScript &promptAnswer)
{
    RunContext context;
    context.otherProcess = true;
    context.startedAfterAuthentication = started;
    // Taken when the answer is checked, somewhat after the job's end, so the span given to the
    // model covers the whole run.
    context.finishedAfterAuthentication = sinceAuthentication();
    context.prompts = observed.prompts;
    context.answer = promptAnswer;
    if (const auto mismatch = model.check(theirs, observed, context)) {
        fail(QStringLiteral("second process: ") + mismatch->signature, mismatch->detail);
        return false;
    }
    return true;
}

// Reads back all that the model knows of in a process that shares no memory with this one, so only
// what was really stored counts. Failures are reported under the given index.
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
    // The model follows the fresh process here, while this process's own backend is left as it is,
    // so no more operations should be run after this.
    model.device.change(DeviceChange::Unlock);

    // Its user answers every prompt with success.
    QList<PromptScript> freshAnswers;
    // Runs one job to its end before the next, and checks it. Scripted answers go into a queue for
    // the fresh process, apart from that of the second one.
    const auto runThere = [this, &fresh, &freshAnswers](const JobPlan &job, bool authenticate) {
        // Authenticates right before the read, in the process and in the model alike, so that a
        // key with a short validity can still be used.
        if (authenticate) {
            fresh.changeDevice(DeviceChange::Authenticate);
            model.device.change(DeviceChange::Authenticate);
        }
        const auto answer = std::make_shared<std::optional<Observed>>();
        PromptScript promptAnswer;
        const PeerProcess::PromptStays stays =
            preparePrompt(job, fresh, freshAnswers, &promptAnswer, model.successfulAnswer());
        fresh.runJob(
            job, [answer](const Observed &observed) { *answer = observed; }, stays);
        if (!fresh.waitForAnswers(operationLimitMilliseconds) || !answer->has_value()) {
            fail(QStringLiteral("fresh process: no answer"), describe(job));
            return;
        }
        usedPrompts(**answer, freshAnswers);
        // Each prompt here is given an answer meant to succeed, so one that stays is a failure and
        // not a planned stop.
        if ((*answer)->deletedAtPrompt) {
            fail(QStringLiteral("fresh process: a prompt stayed"), describe(job));
            return;
        }
        RunContext context;
        context.otherProcess = true;
        context.justAuthenticated = authenticate;
        context.prompts = (*answer)->prompts;
        context.answer = promptAnswer;
        if (const auto mismatch = model.check(job, **answer, context)) {
            fail(QStringLiteral("read back in a fresh process: ") + mismatch->signature, mismatch->detail);
            return;
        }
        if ((*answer)->prompts > 0)
            count(QStringLiteral("reads for every use of the fresh process answered %1: %2")
                      .arg(describe(promptAnswer), errorName((*answer)->error)));
    };
    const bool protection = backend.capabilities().device;
    for (const JobPlan &job : model.knownEntries()) {
        runThere(job, protection);
        if (failed)
            return false;
        // Whatever the sequence left, the presence check finds what the read found.
        if (backend.capabilities().presenceCheck) {
            JobPlan contains = job;
            // Same entry, no new authentication: the check should not need one to tell whether the
            // entry is there.
            contains.kind = JobKind::Contains;
            runThere(contains, false);
            if (failed)
                return false;
        }
    }
    // Listing each store as a whole also shows entries that should not be there, which reading the
    // known ones cannot.
    for (const JobPlan &job : model.knownStores()) {
        runThere(job, false);
        if (failed)
            return false;
    }
    return true;
}

} // namespace Model
