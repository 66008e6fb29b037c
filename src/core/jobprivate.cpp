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

void JobPrivate::runSteps(const std::shared_ptr<JobRun> &run, Step settingsBefore, Step keystoreStep,
                          Step settingsAfter, std::function<void()> succeeded)
{
    const auto complete = [this, run, succeeded] {
        // Callers may start the next job on the same settings from their slots.
        run->store.reset();
        if (run->result.error == NoError && succeeded)
            succeeded();
        finish(run->result);
    };
    const auto allSteps = [settingsBefore, keystoreStep, settingsAfter] {
        Result result = settingsBefore();
        if (result.error == NoError)
            result = keystoreStep();
        if (result.error == NoError)
            result = settingsAfter();
        return result;
    };

    if (!backgroundExecution()) {
        run->result = allSteps();
        complete();
    } else if (!run->hasCallersSettings) {
        JobWorker::run(
            q,
            [allSteps, r = run.get()] {
                r->result = allSteps();
                // Its settings object belongs to this thread: it goes here.
                r->store.reset();
            },
            complete);
    } else {
        run->result = settingsBefore();
        if (run->result.error != NoError) {
            complete();
            return;
        }
        JobWorker::run(
            q, [keystoreStep, r = run.get()] { r->result = keystoreStep(); },
            [run, settingsAfter, complete] {
                if (run->result.error == NoError)
                    run->result = settingsAfter();
                complete();
            });
    }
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
