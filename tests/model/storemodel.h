// SPDX-License-Identifier: BSD-3-Clause
#ifndef MODEL_STOREMODEL_H
#define MODEL_STOREMODEL_H

#include "backend.h"
#include "operation.h"

#include <credvault.h>

#include <QElapsedTimer>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QStringList>

#include <optional>

namespace Model {

// One possible state of an entry. Where the outcome of a step cannot be known
// (a job deleted during its work, a fault), the model keeps every state the
// library's promises allow, and the next observation narrows them down.
struct EntryState
{
    bool present = false;
    QByteArray data;
    bool binary = false;
    // What the entry's key pair was made with.
    int protection = 0;
    int validity = 0;
    bool strongBox = false;
    int lockScreen = 0;
    // For every use: whether the prompt takes the device credential too, and
    // for a biometric only, the enrolment the key pair was made under.
    bool deviceCredential = false;
    int enrolment = 0;

    bool everyUse() const;
    bool operator==(const EntryState &other) const;
};

// The device as the keystore sees it; the same changes are made on the host's.
struct DeviceState
{
    bool locked = false;
    bool secureLockScreen = true;
    // Goes up each time the secure lock screen is removed; keys that require
    // authentication and were made under an earlier one are invalid.
    int lockScreen = 1;
    bool authenticated = false;
    QElapsedTimer sinceAuthentication;
    bool strongBox = false;
    bool biometricsEnrolled = true;
    // Goes up with each enrolment change, as the lock screen's count does.
    int enrolment = 1;

    void change(DeviceChange change);
};

// What one run of a job reported.
struct Observed
{
    Credvault::Error error = Credvault::NoError;
    QString message;
    QByteArray data;
    QStringList keys;
    int level = 0;
    // The prompts that a read showed, where that is known (-1: not known);
    // a second process's read deleted while its prompt showed.
    int prompts = -1;
    bool deletedAtPrompt = false;
};

// The circumstances of one run.
struct RunContext
{
    bool faulted = false;
    // Run by another process, whose user authenticated a little later.
    bool otherProcess = false;
    // The user authenticated right before the run.
    bool justAuthenticated = false;
    // Milliseconds since the user authenticated, when the run started and when it finished.
    qint64 startedAfterAuthentication = -1;
    qint64 finishedAfterAuthentication = -1;
    // The prompts that the run showed (-1: not known), and the answer that the
    // scripted user gave to the first: the next one scripted, or none.
    int prompts = -1;
    PromptScript answer;
};

struct Mismatch
{
    // Says what went wrong without the values that change from run to run:
    // a replay of a reduced sequence must fail the same way.
    QString signature;
    QString detail;
};

// The reference model: what every entry of every store may hold.
class StoreModel
{
public:
    explicit StoreModel(const Backend &backend);

    DeviceState device;
    // How often each crossing came up, to tell what a sequence covers.
    QMap<QString, int> coverage;

    // Checks what a run reported against the model and moves the model on;
    // a mismatch when no state the model allows explains it.
    std::optional<Mismatch> check(const JobPlan &job, const Observed &observed, const RunContext &context);
    // A job deleted before it finished: it may have had any of its effects, or none.
    void deletedRun(const JobPlan &job);
    // A run that reported Cancelled: it changed nothing, and the entries it
    // names are read back at the end like any others.
    void cancelledRun(const JobPlan &job);
    // What a run would report where everything goes as it should (the first
    // outcome the model allows), for telling what a sequence covers without
    // running it.
    Observed predict(const JobPlan &job, const RunContext &context);

    // Every entry the model knows of, and every store, as jobs that name them.
    QList<JobPlan> knownEntries() const;
    QList<JobPlan> knownStores() const;

    // Whether a read of the job's entry shows a prompt, over its possible states.
    enum class Share { None, Some, All };
    Share readPrompts(const JobPlan &job);
    // Whether the prompt stays shown with this answer, over the states in which a read prompts.
    Share promptStays(const JobPlan &job, const PromptScript &answer);
    // The answer, or one like it that ends the prompt in every state in which
    // the read prompts (a device credential for a prompt without it, say).
    PromptScript fittingAnswer(const JobPlan &job, const PromptScript &answer);
    // An answer that lets every read that prompts succeed.
    PromptScript successfulAnswer() const;

    // The device's API level.
    int apiLevel = 34;

    // The possible states of an entry, for messages.
    QString describeEntry(const JobPlan &job) const;

private:
    struct Expected
    {
        QList<Credvault::Error> errors;
        std::optional<QByteArray> data;
        std::optional<int> level;
        EntryState next;
        // Whether the run shows a prompt: no, yes, or either (a fault).
        enum class Prompt { No, Yes, Either } prompt = Prompt::No;
        // The prompt stays shown, and the run does not finish until it is deleted.
        bool staysShown = false;
    };
    enum class Authenticated { Yes, No, Maybe };

    QList<Expected> expectations(const JobPlan &job, const EntryState &state,
                                 const RunContext &context) const;
    QList<Expected> writeExpectations(const JobPlan &job, const EntryState &state, bool faulted) const;
    QList<Expected> readExpectations(const EntryState &state, const RunContext &context) const;
    Expected promptExpectation(const EntryState &state, const PromptScript &answer) const;
    bool readPrompts(const EntryState &state) const;
    // The keystore has invalidated the entry's key pair for good.
    bool invalidated(const EntryState &state) const;
    Authenticated authenticated(int validity, const RunContext &context) const;
    std::optional<Mismatch> checkEntry(const JobPlan &job, const Observed &observed,
                                       const RunContext &context);
    std::optional<Mismatch> checkStore(const JobPlan &job, const Observed &observed,
                                       const RunContext &context);
    QList<EntryState> &states(const JobPlan &job);
    void countCrossings(const JobPlan &job, const QList<EntryState> &states, const RunContext &context);

    const Backend &backend;
    // Store id -> key -> the states the entry may be in.
    QMap<QString, QMap<QString, QList<EntryState>>> stores;
    // A job that names each store and entry, for the final read-back.
    QMap<QString, JobPlan> storeJobs;
    QMap<QString, QMap<QString, JobPlan>> entryJobs;
    // Entries whose key pair a failed or deleted write may have made
    // without a record.
    QSet<QString> leftoverKeyPairs;
};

QString errorName(Credvault::Error error);

} // namespace Model

#endif // MODEL_STOREMODEL_H
