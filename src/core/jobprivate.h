// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_JOBPRIVATE_H
#define CREDVAULT_JOBPRIVATE_H

#include "credvault.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QSettings>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace Credvault {

struct JobRun;

/// The state of one job, and the base of the backend's job kinds: each kind
/// implements scheduledStart(). The public job owns its record.
class CREDVAULT_EXPORT JobPrivate : public QObject
{
    Q_OBJECT

public:
    /// How an entry's data is meant to be read back.
    enum Mode {
        Text = 0,
        Binary = 1,
        Map = 2,
    };

    JobPrivate(const QString &service, Job *q);
    ~JobPrivate() override;

    /// What one run of a job gave: NoError and a null message on success.
    struct Result
    {
        Error error = NoError;
        QString message;
    };

    /// Runs the job. Every path ends in exactly one call of
    /// q->emitFinished() or q->emitFinishedWithError().
    virtual void scheduledStart() = 0;

    /// Ends the run with @p result: emitFinished() on success, else
    /// emitFinishedWithError().
    void finish(const Result &result);

    using Step = std::function<Result()>;

    /// What a step works on, which says where it runs with background execution.
    enum class StepKind {
        Settings,
        Keystore,
    };
    struct KindedStep
    {
        StepKind kind;
        Step run;
    };

    /// Runs the steps of @p run in order, stopping at the first failure, then
    /// calls @p completed, if any, and finishes. A step may add steps to the
    /// run's list. Without background execution, all of it happens here. With
    /// it, keystore steps run on the worker; so do settings steps when the
    /// settings are the run's own, not the caller's. The steps use @p run,
    /// never the job; the run's store and lock are gone before @p completed.
    void runSequence(const std::shared_ptr<JobRun> &run, std::function<void()> completed = {});

    /// The usual sequence: a settings step, a keystore step and a settings
    /// step; @p succeeded is called on success only.
    void runSteps(const std::shared_ptr<JobRun> &run, Step settingsBefore, Step keystoreStep,
                  Step settingsAfter, std::function<void()> succeeded = {});

    static QString modeToString(Mode mode);
    static Mode stringToMode(const QString &name);

    Job *const q;
    Mode mode = Text;
    QByteArray data;
    Error error = NoError;
    QString errorString;
    const QString service;
    bool autoDelete = true;
    bool insecureFallback = false;
    MacOSKeychainPreference macOSKeychainPreference = MacOSDefaultKeychain;
    QPointer<QSettings> settings;
    QString key;
    /// The keys that a list or delete-all job found or removed.
    QStringList keys;
    /// True while the job emits finished.
    bool emittingFinished = false;

private:
    void continueSequence(const std::shared_ptr<JobRun> &run, const std::function<void()> &completed);
    void completeSequence(JobRun &run, const std::function<void()> &completed);

    Q_DISABLE_COPY(JobPrivate)
};

} // namespace Credvault

#endif // CREDVAULT_JOBPRIVATE_H
