// SPDX-License-Identifier: BSD-3-Clause
#include "jobprivate.h"

#include "jobrun.h"
#include "jobworker.h"

#include <QMessageLogger>

namespace Credvault {

JobPrivate::JobPrivate(const QString &service, Job *q)
    : QObject(nullptr)
    , q(q)
    , service(service)
{ }

JobPrivate::~JobPrivate() = default;

void JobPrivate::finish(const Result &result)
{
    if (result.error == NoError)
        q->emitFinished();
    else
        q->emitFinishedWithError(result.error, result.message);
}

namespace {

// Runs the run's next steps, in order, while they succeed and are of a kind
// that @p runsHere accepts.
template<typename Accept>
void runStepsWhile(JobRun &run, Accept runsHere)
{
    while (run.result.error == NoError && !run.steps.empty() && runsHere(run.steps.front().kind)) {
        const JobPrivate::Step step = std::move(run.steps.front().run);
        run.steps.pop_front();
        run.result = step();
    }
}

} // namespace

void JobPrivate::runSequence(const std::shared_ptr<JobRun> &run, std::function<void()> completed)
{
    if (!backgroundExecution()) {
        runStepsWhile(*run, [](StepKind) { return true; });
        completeSequence(*run, completed);
    } else if (!run->hasCallersSettings) {
        JobWorker::run(
            q,
            [r = run.get()] {
                runStepsWhile(*r, [](StepKind) { return true; });
                // Its settings object belongs to this thread: it goes here.
                r->store.reset();
            },
            [this, run, completed] { completeSequence(*run, completed); });
    } else {
        continueSequence(run, completed);
    }
}

void JobPrivate::continueSequence(const std::shared_ptr<JobRun> &run, const std::function<void()> &completed)
{
    // The caller's settings are used here, on the job's thread, and the
    // keystore steps between them on the worker.
    runStepsWhile(*run, [](StepKind kind) { return kind == StepKind::Settings; });
    if (run->result.error != NoError || run->steps.empty()) {
        completeSequence(*run, completed);
        return;
    }
    JobWorker::run(
        q, [r = run.get()] { runStepsWhile(*r, [](StepKind kind) { return kind == StepKind::Keystore; }); },
        [this, run, completed] { continueSequence(run, completed); });
}

void JobPrivate::completeSequence(JobRun &run, const std::function<void()> &completed)
{
    // Callers may start the next job on the same settings from their slots.
    run.store.reset();
    run.steps.clear();
    if (completed)
        completed();
    finish(run.result);
}

void JobPrivate::runSteps(const std::shared_ptr<JobRun> &run, Step settingsBefore, Step keystoreStep,
                          Step settingsAfter, std::function<void()> succeeded)
{
    run->steps = {{StepKind::Settings, std::move(settingsBefore)},
                  {StepKind::Keystore, std::move(keystoreStep)},
                  {StepKind::Settings, std::move(settingsAfter)}};
    JobRun *const r = run.get();
    runSequence(run, [r, succeeded = std::move(succeeded)] {
        if (r->result.error == NoError && succeeded)
            succeeded();
    });
}

QString JobPrivate::modeToString(Mode mode)
{
    switch (mode) {
    case Text:
        return QStringLiteral("Text");
    case Binary:
        return QStringLiteral("Binary");
    case Map:
        return QStringLiteral("Map");
    }
    return QString();
}

JobPrivate::Mode JobPrivate::stringToMode(const QString &name)
{
    // Older records name the mode by a digit, one more than the enumerator.
    if (name == QLatin1String("Text") || name == QLatin1String("1"))
        return Text;
    if (name == QLatin1String("Binary") || name == QLatin1String("2"))
        return Binary;
    if (name == QLatin1String("Map"))
        return Map;

    // Qt's default category, with no source location, as qCritical() gives in a release build.
    QMessageLogger(nullptr, 0, nullptr, "default")
        .critical("Unexpected mode string '%s'", name.toLocal8Bit().constData());
    return Text;
}

} // namespace Credvault
