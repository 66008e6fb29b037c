// SPDX-License-Identifier: BSD-3-Clause
#ifndef MODEL_OPERATION_H
#define MODEL_OPERATION_H

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

// The operations of the model-based test: what one step of a sequence does,
// with every value it needs, so that any subsequence replays on its own.
namespace Model {

// Contains comes last: the generator picks the others by their index.
enum class JobKind { Write, Read, Delete, List, DeleteAll, Contains };

// When the driver stops a job, by deleting or cancelling it as StopBy says.
enum class StopPhase {
    None,
    // Right after start(), before the event loop runs: the job never has its turn.
    BeforeTurn,
    // From a timer after delayMs, wherever the event loop is by then.
    AfterDelay,
    // While the job waits for the settings lock, which the driver holds.
    WhileWaitingForLock,
    // Once the job's work on the library's worker has returned, before the
    // job's thread has applied its output.
    BeforeApply,
    // A read, while the system's prompt that it shows is waiting for the user.
    WhilePromptShows,
};

enum class StopBy {
    Deleting,
    // cancel(): the run finishes with Cancelled and changed nothing, or with
    // the outcome of a change that had begun; its slot actions follow.
    Cancelling,
    // cancel(), then delete at once: no finished() may come.
    CancellingThenDeleting,
};

// What the scripted user does with the next prompt: the values of the host
// platform's HostPlatform::PromptAnswer.
enum class PromptAnswer { Unanswered, Biometric, DeviceCredential, UserCancel, NegativeButton, Error };

struct PromptScript
{
    PromptAnswer answer = PromptAnswer::Unanswered;
    int failedAttempts = 0;
    int errorCode = 0; // for Error: a BIOMETRIC_ERROR_* code

    bool operator==(const PromptScript &other) const
    {
        return answer == other.answer && failedAttempts == other.failedAttempts
            && errorCode == other.errorCode;
    }
};

// What a slot connected to finished() does after the driver has checked the run.
enum class SlotAction {
    None,
    // Switches background execution to flipTo.
    Flip,
    // Runs a nested QEventLoop (as QDialog::exec() does), with nested started
    // in it when there is one, until nested has finished, else for loopMs;
    // with flipFirst, switches background execution to flipTo before.
    NestedLoop,
    // Starts the job again, as rerun says; with waitInLoop, runs a nested
    // loop until that run has finished.
    Restart,
};

struct JobPlan
{
    JobKind kind = JobKind::Read;
    bool callersSettings = false;
    QString service;
    QString key;
    QByteArray data; // a write's bytes, or the UTF-8 of its text
    bool binary = false;
    int protection = 0; // Credvault::KeyProtection
    int validity = 30;
    int authenticators = 1; // Credvault::UserAuthenticators, for a validity of 0
    // A read's answer to the prompt of an entry for every use, where the
    // backend has such entries.
    std::optional<PromptScript> prompt;
    bool autoDelete = true;
    StopPhase stopAt = StopPhase::None;
    StopBy stopBy = StopBy::Deleting;
    int delayMs = 0;
    SlotAction slot = SlotAction::None;
    bool flipTo = false;
    bool flipFirst = false;
    int loopMs = 0;
    bool waitInLoop = false;
    // NestedLoop: the job started in the loop; Restart: the next run's
    // properties (same kind and job).
    std::shared_ptr<JobPlan> nested;

    bool usesKey() const
    {
        return kind == JobKind::Write || kind == JobKind::Read || kind == JobKind::Delete
            || kind == JobKind::Contains;
    }
};

enum class DeviceChange {
    Lock,
    Unlock,
    Authenticate,
    RemoveLockScreen,
    SetUpLockScreen,
    StrongBoxOn,
    StrongBoxOff,
    // A new biometric: keys for every use that take a biometric only are invalid.
    EnrolBiometric,
    // The last biometric removed, which invalidates them too.
    RemoveBiometrics,
};

enum class OpKind {
    // One to three jobs started back to back.
    Jobs,
    Device,
    Switch,
    // One job with a fault injected at a Java call.
    Fault,
    // One job run by the second process, waited for.
    Peer,
    // A job of the second process and one of this process at the same time,
    // on different entries: jobs[0] is the second process's.
    Race,
    // One job run by the second process, which is killed (SIGKILL) killAfterMs
    // after the job was sent, finished or not.
    PeerKilled,
};

struct Fault
{
    // Either the n-th Java call from the job's start fails...
    int javaCall = 0;
    // ...or the keystore operation of that name throws (skip calls first, then times calls).
    QString operation;
    int skip = 0;
    int times = 1;
    // Where faults are restarts of the Secret Service provider: the job
    // starts this long after the restart began.
    int restartLeadMs = 0;

    bool restartsProvider() const { return javaCall == 0 && operation.isEmpty(); }
};

struct Operation
{
    OpKind kind = OpKind::Jobs;
    QList<JobPlan> jobs;
    DeviceChange device = DeviceChange::Lock;
    bool switchTo = false;
    Fault fault;
    int killAfterMs = 0;
};

// What a backend lets the sequence use.
struct Capabilities
{
    bool keyProtection = false;
    bool device = false;
    bool javaFaults = false;
    bool settingsLock = false; // jobs take a lock file beside the settings
    bool worker = false; // work phases run on the library's worker thread
    bool providerRestarts = false; // a fault restarts the Secret Service provider
    bool peerKills = false; // the second process may be killed during a job
    bool presenceCheck = false; // ContainsPasswordJob has the backend's own implementation
    bool perUse = false; // entries for every use, whose reads show a prompt
};

// The names that operations draw from: services with their own settings or the
// caller's, and per service a pool of keys (disjoint between the services that
// share the caller's settings, since those settings file entries by key alone).
struct NamePool
{
    struct Service
    {
        QString name;
        bool ownSettings = true;
        bool callersSettings = false;
        QList<QString> keys;
    };
    QList<Service> services;

    static NamePool standard();
};

// Operations from a seed: the same seed and length give the same sequence.
QList<Operation> generate(quint64 seed, int length, const Capabilities &capabilities);

// One line that says what an operation does, names and data escaped.
QString describe(const Operation &operation);
QString describe(const JobPlan &job);
// A name or data with everything but printable ASCII escaped.
QString printable(const QString &text, int limit = 40);
QString printable(const QByteArray &bytes, int limit = 24);

QString jobKindName(JobKind kind);
QString describe(const PromptScript &prompt);

} // namespace Model

#endif // MODEL_OPERATION_H
