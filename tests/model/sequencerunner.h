// SPDX-License-Identifier: BSD-3-Clause
#ifndef MODEL_SEQUENCERUNNER_H
#define MODEL_SEQUENCERUNNER_H

#include "backend.h"
#include "operation.h"
#include "peerprocess.h"
#include "storemodel.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSettings>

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
// both until an observation tells.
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
        // Deleted where the library promises that it never runs.
        bool neverRan = false;
        bool done = false;
        qint64 startedAfterAuthentication = -1;
    };
    using RunPointer = std::shared_ptr<Run>;

    void runOperation(const Operation &operation);
    void runJobs(const QList<JobPlan> &jobs, bool faulted);
    void runRace(const JobPlan &theirs, const JobPlan *ours);
    void runKilledPeer(const JobPlan &theirs, int killAfterMs);
    bool startPeer();
    // The job is gone already when its plan deletes it before its turn.
    QPointer<Credvault::Job> startJob(const JobPlan &plan, bool faulted);
    RunPointer startRun(Credvault::Job *job, const JobPlan &plan, bool faulted);
    void finished(Credvault::Job *job);
    void slotAction(Credvault::Job *job, const JobPlan &plan);
    void destroyed(QObject *job);
    void deleteWhenAllowed(const QPointer<Credvault::Job> &job);
    void deleteJob(Credvault::Job *job, const char *when, bool neverRuns = false);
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

    // The runs not yet checked, in the order of their start() calls.
    QList<RunPointer> pending;
    // The runs of the current operation.
    QList<RunPointer> operationRuns;
    // Per job, its runs that have not finished, oldest first.
    QHash<QObject *, QList<RunPointer>> unfinishedRuns;
    // Jobs whose finished() is being emitted, with the depth of that emission.
    QHash<QObject *, int> emitting;
    QSet<QObject *> deletedByRunner;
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
