// SPDX-License-Identifier: BSD-3-Clause
#ifndef MODEL_SEQUENCERUNNER_H
#define MODEL_SEQUENCERUNNER_H

#include "backend.h"
#include "operation.h"
#include "peerprocess.h"
#include "storemodel.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSettings>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>

namespace Model {

// Runs operations against the library and checks every outcome against the
// model, in this process (and the second one), until the first mismatch.
//
// Jobs run one at a time in the order of their start() calls, whatever nests
// in their slots; the runner keeps the runs in that order and checks each one
// when it finishes, with the model as the runs before it left it. A job
// deleted before it finished may have had its effect or not: the model keeps
// both until an observation tells. A cancelled run that reports Cancelled
// leaves the model as it was, and a look at what it would have changed
// follows at once; one that reports another outcome is checked as any run.
class SequenceRunner : public QObject
{
    Q_OBJECT

public:
    SequenceRunner(Backend &backend, const QString &root, int apiLevel);
    ~SequenceRunner() override;

    // Runs the operations whose indices are given; false at the first mismatch.
    bool run(const QList<Operation> &operations, const QList<int> &indices);
    // Reads every entry back, and lists every store, in a fresh process.
    bool verify(int index);
    // The operation that runs now, for a watchdog on another thread.
    static int operationInProgress() { return s_operationInProgress; }
    // How often each crossing came up.
    const QMap<QString, int> &coverage() const { return model.coverage; }

    // The operation at which the mismatch showed, and what it was.
    int failedOperation = -1;
    Mismatch failure;

Q_SIGNALS:
    // The first mismatch: nested loops end, nothing more is checked.
    void stopped();

private:
    struct Run
    {
        JobPlan plan;
        bool faulted = false;
        bool deleted = false;
        bool cancelled = false;
        // Cancelled, and runs started after it have finished before it.
        bool overtaken = false;
        // Stopped where the library promises that it never runs.
        bool neverRuns = false;
        bool done = false;
        qint64 startedAfterAuthentication = -1;
        // A read's prompt: whether its turn has come, the answer its prompt
        // gets, and the prompts shown, as their titles (its id) tell.
        int id = 0;
        bool decided = false;
        bool mayStay = false;
        PromptScript answer;
        int prompts = 0;
        QElapsedTimer promptShown;
    };
    using RunPointer = std::shared_ptr<Run>;

    void runOperation(const Operation &operation);
    void runJobs(const QList<JobPlan> &jobs, const Fault *fault);
    void runRace(const JobPlan &theirs, const JobPlan *ours);
    void runKilledPeer(const JobPlan &theirs, int killAfterMs);
    // Checks what the second process reported against the model; false on a mismatch.
    bool checkPeerAnswer(const JobPlan &theirs, const Observed &observed, qint64 started,
                         const PromptScript &promptAnswer);
    bool startPeer();
    // The job is gone already when its plan deletes it before its turn.
    QPointer<Credvault::Job> startJob(const JobPlan &plan, const Fault *fault);
    RunPointer startRun(Credvault::Job *job, const JobPlan &plan, const Fault *fault);
    // The prompts of a read whose turn comes: its answer is scripted where it
    // may prompt and none is waiting. Runs deleted before it go first.
    void decideNext();
    void syncPrompts();
    void watchPrompts();
    // What a job of another process is told about its prompt, with the
    // answers scripted there and not yet used.
    PeerProcess::PromptStays preparePrompt(const JobPlan &job, PeerProcess &process,
                                           QList<PromptScript> &queued, PromptScript *answer,
                                           const std::optional<PromptScript> &planned);
    void usedPrompts(const Observed &observed, QList<PromptScript> &queued);
    void finished(Credvault::Job *job);
    // Checks a run that the runner cancelled; false on a mismatch.
    bool checkCancelled(const RunPointer &run, const Observed &observed, const RunContext &context);
    // Reads what the changes that reported Cancelled would have changed.
    void lookAtCancelledChanges();
    void slotAction(Credvault::Job *job, const JobPlan &plan);
    void destroyed(QObject *job);
    void stopWhenAllowed(const QPointer<Credvault::Job> &job, StopBy by);
    void stopJob(Credvault::Job *job, StopBy by, const char *when, bool neverRuns = false);
    void deleteJob(Credvault::Job *job, const char *when, bool neverRuns = false);
    void cancelJob(Credvault::Job *job, const char *when, bool neverRuns = false);
    void deletedRun(const RunPointer &run);
    bool hasUnfinishedRuns(Credvault::Job *job) const;
    void settle();
    bool waitUntil(const std::function<bool()> &condition, int milliseconds);
    qint64 sinceAuthentication() const;
    void fail(const QString &signature, const QString &detail);
    void fail(const Mismatch &mismatch);
    void count(const QString &crossing) { ++model.coverage[crossing]; }

    Backend &backend;
    const QString root;
    const int apiLevel;
    StoreModel model;
    std::unique_ptr<QSettings> callersSettings;
    std::unique_ptr<PeerProcess> peer;
    QList<DeviceChange> deviceHistory;
    const bool perUse;
    // The answers scripted in this process and in the second one that no prompt took yet.
    QList<PromptScript> queuedAnswers;
    QList<PromptScript> peerAnswers;
    qsizetype promptsSeen = 0;
    int lastRunId = 0;
    QHash<int, std::weak_ptr<Run>> runsById;
    QTimer promptWatch;

    // The runs not yet checked, in the order of their start() calls.
    QList<RunPointer> pending;
    // The runs of the current operation.
    QList<RunPointer> operationRuns;
    // Per job, its runs that have not finished, oldest first.
    QHash<QObject *, QList<RunPointer>> unfinishedRuns;
    // Jobs whose finished() is being emitted, with the depth of that emission.
    QHash<QObject *, int> emitting;
    QSet<QObject *> deletedByRunner;
    // The job whose cancel() the runner is inside.
    Credvault::Job *cancelling = nullptr;
    // Changes that reported Cancelled in the current operation, and the one
    // whose entries are being read.
    QList<JobPlan> cancelledChanges;
    QString lookingAt;
    // Jobs without automatic deletion, deleted once the operation is over,
    // and jobs that must have deleted themselves by then.
    QList<QPointer<Credvault::Job>> kept;
    QList<std::pair<QPointer<Credvault::Job>, JobPlan>> selfDeleting;

    int currentOperation = -1;
    bool failed = false;
    static std::atomic<int> s_operationInProgress;
};

} // namespace Model

#endif // MODEL_SEQUENCERUNNER_H
