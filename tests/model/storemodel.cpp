// SPDX-License-Identifier: BSD-3-Clause
#include "storemodel.h"

namespace Model {

using namespace Credvault;

namespace {

// How much later than this process the keystore may have taken the time of an
// authentication, or looked at it during a run.
constexpr qint64 authenticationClockMargin = 250;

// Tells only StrongBox from the rest, so it fits a state that has a key pair. writeExpectations
// puts UnknownSecurityLevel itself where a write asks for no protection.
int levelOf(const EntryState &state)
{
    return state.strongBox ? StrongBoxKey : TrustedEnvironmentKey;
}

// Keeps a list of candidate states free of duplicates, so that a doubt disappears when two
// possible histories lead to the same state. The absent states all compare equal and take one
// place together.
void addUnique(QList<EntryState> &states, const EntryState &state)
{
    if (!states.contains(state))
        states.append(state);
}

QString errorNames(const QList<Error> &errors)
{
    // Repeats are dropped and the names sorted, so the same set of errors gives the same text
    // whatever order the candidate states came in: OtherError, NoError, NoError becomes
    // "NoError|OtherError".
    QStringList names;
    for (const Error error : errors) {
        if (!names.contains(errorName(error)))
            names << errorName(error);
    }
    names.sort();
    return names.join(QLatin1Char('|'));
}

QString describeState(const EntryState &state)
{
    if (!state.present)
        return QStringLiteral("absent");
    QString text =
        (state.binary ? QStringLiteral("bytes ") : QStringLiteral("text ")) + printable(state.data);
    // The key pair is described only if the state has a protection or sits in StrongBox. Who may
    // answer the prompt is added only for keys that need an authentication at every use.
    if (state.protection || state.strongBox)
        text += QStringLiteral(" (key pair: protection %1, validity %2, %3, lock screen %4%5)")
                    .arg(state.protection)
                    .arg(state.validity)
                    .arg(state.strongBox ? QStringLiteral("StrongBox") : QStringLiteral("TEE"))
                    .arg(state.lockScreen)
                    .arg(!state.everyUse() ? QString()
                             : state.deviceCredential
                             ? QStringLiteral(", biometric or credential")
                             : QStringLiteral(", biometric of enrolment %1").arg(state.enrolment));
    return text;
}

QString describeObserved(const Observed &observed, JobKind kind)
{
    QString text = errorName(observed.error);
    if (!observed.message.isEmpty())
        text += QStringLiteral(" \"%1\"").arg(observed.message);
    if (kind == JobKind::Read && observed.error == NoError)
        text += QStringLiteral(", data ") + printable(observed.data);
    // The level is printed for a failed write as well, because checkEntry compares it then too,
    // with 0.
    if (kind == JobKind::Write)
        text += QStringLiteral(", security level %1").arg(observed.level);
    if (kind == JobKind::List || kind == JobKind::DeleteAll) {
        QStringList keys;
        for (const QString &key : observed.keys)
            keys << printable(key);
        text += QStringLiteral(", keys [%1]").arg(keys.join(QStringLiteral(", ")));
    }
    return text;
}

// What a job reported that the model does not allow: the job's kind and the
// finding, then the job, its report and what the model knows.
Mismatch mismatchOf(const JobPlan &job, const Observed &observed, const QString &finding,
                    const QString &known)
{
    return Mismatch {jobKindName(job.kind) + QStringLiteral(": ") + finding,
                     QStringLiteral("%1\n  reported: %2\n  %3")
                         .arg(describe(job), describeObserved(observed, job.kind), known)};
}

} // namespace

bool EntryState::operator==(const EntryState &other) const
{
    if (present != other.present)
        return false;
    // The other fields of an absent entry mean nothing and must not keep two absent states apart.
    if (!present)
        return true;
    // The key pair counts as much as the data: two candidates with equal data but different
    // protection or lock screen numbers react differently to later reads and writes, so they have
    // to stay separate.
    return data == other.data && binary == other.binary && protection == other.protection
        && validity == other.validity && strongBox == other.strongBox && lockScreen == other.lockScreen
        && deviceCredential == other.deviceCredential && enrolment == other.enrolment;
}

bool EntryState::everyUse() const
{
    // The flag has to be tested as well as the validity: a key pair made without required
    // authentication is also stored with validity 0.
    return (protection & RequireUserAuthentication) && validity == 0;
}

// lockScreen and enrolment are running numbers, not flags. A key pair stores the numbers it was
// made under, and invalidated() compares them with the current ones, so undoing a change on the
// device never revives an old key pair.
void DeviceState::change(DeviceChange change)
{
    switch (change) {
    case DeviceChange::Lock:
        locked = true;
        break;
    case DeviceChange::Unlock:
        locked = false;
        break;
    case DeviceChange::Authenticate:
        // Records only that an authentication took place. The flag does not expire with time;
        // authenticated() judges the window from the times in the run's context.
        authenticated = true;
        sinceAuthentication.start();
        break;
    case DeviceChange::RemoveLockScreen:
        // Only the removal of an existing lock screen counts. From number 0, remove, remove, set
        // up, remove gives 1, 1, 1, 2: the second removal changes nothing, and a key pair made
        // under 0 stays invalid throughout.
        if (secureLockScreen) {
            ++lockScreen;
            authenticated = false;
        }
        secureLockScreen = false;
        break;
    case DeviceChange::SetUpLockScreen:
        // The number stays as the removal left it: new key pairs take the current one, while those
        // from before the removal keep their lower one.
        secureLockScreen = true;
        break;
    case DeviceChange::StrongBoxOn:
        strongBox = true;
        break;
    case DeviceChange::StrongBoxOff:
        strongBox = false;
        break;
    case DeviceChange::EnrolBiometric:
        // Counts even when biometrics are enrolled already, since a further enrolment also
        // invalidates the key pairs that accept a biometric only.
        ++enrolment;
        biometricsEnrolled = true;
        break;
    case DeviceChange::RemoveBiometrics:
        // As with the lock screen, a removal that finds nothing to remove must not invalidate
        // anything.
        if (biometricsEnrolled)
            ++enrolment;
        biometricsEnrolled = false;
        break;
    }
}

QString errorName(Error error)
{
    switch (error) {
    case NoError:
        return QStringLiteral("NoError");
    case EntryNotFound:
        return QStringLiteral("EntryNotFound");
    case AccessError:
        return QStringLiteral("AccessError");
    case OtherError:
        return QStringLiteral("OtherError");
    case UserAuthenticationRequired:
        return QStringLiteral("UserAuthenticationRequired");
    case KeyPermanentlyInvalidated:
        return QStringLiteral("KeyPermanentlyInvalidated");
    case Cancelled:
        return QStringLiteral("Cancelled");
    }
    // Reached only by a value that is none of the cases above; the number still shows in the
    // report of the mismatch.
    return QStringLiteral("error %1").arg(int(error));
}

StoreModel::StoreModel(const Backend &backend)
    : backend(backend)
{ }

// The way in to the candidate states of a job's entry. It also remembers how to reach the store
// and the entry, which knownStores() and knownEntries() give out later. Callers change the model
// through the returned reference, and some call it only to have the store or entry remembered.
QList<EntryState> &StoreModel::states(const JobPlan &job)
{
    const QString store = backend.storeId(job);
    // The first job that names a store provides the service and settings to list it with; later
    // jobs with the same store id leave that plan as it is.
    if (!storeJobs.contains(store)) {
        JobPlan list;
        list.kind = JobKind::List;
        list.service = job.service;
        list.callersSettings = job.callersSettings;
        storeJobs.insert(store, list);
    }
    QMap<QString, JobPlan> &entries = entryJobs[store];
    // A job without a key names no entry that could be read back, so it adds none to the known
    // ones.
    if (job.usesKey() && !entries.contains(job.key)) {
        JobPlan read;
        read.kind = JobKind::Read;
        read.service = job.service;
        read.callersSettings = job.callersSettings;
        read.key = job.key;
        entries.insert(job.key, read);
    }
    QList<EntryState> &result = stores[store][job.key];
    // A key that was never seen starts as one absent candidate. The list is therefore never empty,
    // and predict() can take its first element.
    if (result.isEmpty())
        result.append(EntryState());
    return result;
}

// Tells whether a key pair with this validity, in seconds, accepts the last authentication. With
// validity 5 the window is 5000 ms: a run finished at 4700 is a Yes (4950 with the margin), one
// finished at 4800 is a Maybe (5050), and one of this process started at 5001 is a No.
StoreModel::Authenticated StoreModel::authenticated(int validity, const RunContext &context) const
{
    if (context.justAuthenticated)
        return Authenticated::Yes;
    if (!device.authenticated)
        return Authenticated::No;
    // Widened before the multiplication, which would overflow an int for validities above 2147483
    // seconds.
    const qint64 window = qint64(validity) * 1000;
    // The keystore may look at any moment of the run, so a Yes needs the end of the run inside the
    // window, not only its start. A negative time gives no Yes.
    if (context.finishedAfterAuthentication >= 0
        && context.finishedAfterAuthentication + authenticationClockMargin < window)
        return Authenticated::Yes;
    // The other process authenticated after this one did.
    if (context.startedAfterAuthentication > window)
        return context.otherProcess ? Authenticated::Maybe : Authenticated::No;
    return Authenticated::Maybe;
}

// Lists the outcomes allowed for a write when the entry is in the given state. Each one holds the
// possible errors, the data, the security level and the state the entry has afterwards; a failure
// keeps the state passed in. The order of the checks decides which failure wins.
QList<StoreModel::Expected> StoreModel::writeExpectations(const JobPlan &job, const EntryState &state,
                                                          bool faulted) const
{
    // Starts as a copy of the current state, so a write over a living key pair replaces the data
    // and keeps everything that describes the key pair.
    EntryState written = state;
    written.present = true;
    written.data = job.data;
    written.binary = job.binary;
    if (!backend.capabilities().keyProtection)
        return {{{NoError}, {}, UnknownSecurityLevel, written}};

    // A write that makes the entry's key pair.
    const bool everyUse = (job.protection & RequireUserAuthentication) && job.validity == 0;
    // Refused before the keystore is asked anything.
    if (everyUse && job.authenticators != StrongBiometric && apiLevel < 30)
        return {{{OtherError}, {}, {}, state}};
    // Shared by the two cases that need a new key pair: the entry is absent, or its key pair is
    // invalidated. The protection then comes from the job alone, and nothing of the old key pair
    // is compared.
    const auto makesKeyPair = [&]() -> QList<Expected> {
        // Covers timed authentication as well as authentication at every use: both need a secure
        // lock screen when the key pair is made, and the failed write leaves the entry untouched.
        if ((job.protection & RequireUserAuthentication) && !device.secureLockScreen)
            return {{{OtherError}, {}, {}, state}};
        // Applies only where a biometric is the sole way to authenticate. With the device
        // credential allowed too, a device without enrolled biometrics can still make the key
        // pair.
        if (everyUse && job.authenticators == StrongBiometric && !device.biometricsEnrolled)
            return {{{OtherError}, {}, {}, state}};
        EntryState made = written;
        made.protection = job.protection;
        // A validity given without required authentication has no effect. It is stored as 0 so
        // that it cannot make two otherwise equal states differ.
        made.validity = (job.protection & RequireUserAuthentication) ? job.validity : 0;
        made.deviceCredential = everyUse && job.authenticators != StrongBiometric;
        // Only a key pair for biometrics alone is tied to the enrolment. For all others 0 stands
        // for "not tied", and invalidated() then skips the comparison.
        made.enrolment = everyUse && !made.deviceCredential ? device.enrolment : 0;
        // A preference that the device cannot meet is no error: the key pair is made outside
        // StrongBox, and the reported level shows it.
        made.strongBox = (job.protection & PreferStrongBox) && device.strongBox;
        made.lockScreen = device.lockScreen;
        QList<Expected> allowed {
            {{NoError}, {}, job.protection ? levelOf(made) : int(UnknownSecurityLevel), made}};
        // Any failure of the StrongBox attempt, a fault too, gets one try
        // outside StrongBox.
        if (faulted && made.strongBox) {
            // The outcome in StrongBox is already in the list as a copy, so made can be changed
            // and added again. Both are allowed, and the level that the write reports tells which
            // one happened.
            made.strongBox = false;
            allowed.append({{NoError}, {}, levelOf(made), made});
        }
        return allowed;
    };
    // A key pair that no record uses (left by a failed or deleted write) is no
    // part of the entry: the model does not know it, and it must not matter.
    if (!state.present)
        return makesKeyPair();

    if (invalidated(state)) {
        // The stored value can never be read again: the write replaces the
        // dead key pair with one made for it.
        return makesKeyPair();
    }
    // An unprotected write over a protected entry succeeds without stating a level, but the entry
    // keeps its key pair: reading it back may still need an unlocked device or an authentication.
    if (job.protection == NoKeyProtection)
        return {{{NoError}, {}, UnknownSecurityLevel, written}};

    // The entry keeps the protection its key pair was made with: a write that
    // asks for another fails and changes nothing. PreferStrongBox is a
    // preference, which a key pair outside StrongBox meets, and which one in
    // StrongBox needs.
    const int conditions = RequireUnlockedDevice | RequireUserAuthentication;
    // Validity and authenticators are compared only where the job requires authentication. A
    // stored validity of 30 against a requested 60 differs and gives OtherError; a key pair
    // outside StrongBox against a job with PreferStrongBox does not differ.
    const bool differs = (job.protection & conditions) != (state.protection & conditions)
        || ((job.protection & RequireUserAuthentication) && job.validity != state.validity)
        || (everyUse && (job.authenticators != StrongBiometric) != state.deviceCredential)
        || (state.strongBox && !(job.protection & PreferStrongBox));
    if (differs)
        return {{{OtherError}, {}, {}, state}};
    // The level is that of the key pair in place, not of the request: PreferStrongBox on a key
    // pair outside StrongBox reports TrustedEnvironmentKey.
    return {{{NoError}, {}, levelOf(state), written}};
}

// The order of the tests is the order in which the reasons win. An invalidated entry on a locked
// device reports KeyPermanentlyInvalidated, not UserAuthenticationRequired. Every outcome keeps
// the state, since a read never changes the entry.
QList<StoreModel::Expected> StoreModel::readExpectations(const EntryState &state,
                                                         const RunContext &context) const
{
    if (!state.present)
        return {{{EntryNotFound}, {}, {}, state}};
    const Expected read {{NoError}, state.data, {}, state};
    if (!backend.capabilities().keyProtection)
        return {read};
    const Expected refused {{UserAuthenticationRequired}, {}, {}, state};
    if (invalidated(state))
        return {{{KeyPermanentlyInvalidated}, {}, {}, state}};
    // Comes before the prompt: on a locked device the read fails at once and shows none.
    // readPrompts() has to follow the same order.
    if ((state.protection & RequireUnlockedDevice) && device.locked)
        return {refused};
    // An earlier authentication does not help here, so the times in the context play no part.
    if (state.everyUse())
        return {promptExpectation(state, context.answer)};
    if (state.protection & RequireUserAuthentication) {
        switch (authenticated(state.validity, context)) {
        case Authenticated::Yes:
            return {read};
        case Authenticated::No:
            return {refused};
        // Near the end of the window either result is accepted. This puts no doubt into the model,
        // because the entry is the same after both.
        case Authenticated::Maybe:
            return {read, refused};
        }
    }
    return {read};
}

bool StoreModel::invalidated(const EntryState &state) const
{
    // A key pair that needs only an unlocked device survives both the removal of the lock screen
    // and a change of biometrics.
    if (!(state.protection & RequireUserAuthentication))
        return false;
    // A key pair made under enrolment 2 is dead once the device is at 3. One that also accepts the
    // credential carries 0 and dies only with the lock screen.
    return state.lockScreen != device.lockScreen || (state.enrolment && state.enrolment != device.enrolment);
}

// Has to hold in exactly the cases where readExpectations() gets to promptExpectation(); otherwise
// an answer would be chosen for a prompt that the check does not expect, or the other way round.
bool StoreModel::readPrompts(const EntryState &state) const
{
    return state.present && state.everyUse() && !invalidated(state)
        && !((state.protection & RequireUnlockedDevice) && device.locked);
}

// What the host's scripted user does, and what the read reports then.
StoreModel::Expected StoreModel::promptExpectation(const EntryState &state, const PromptScript &answer) const
{
    // Starts without any error, and an outcome that keeps an empty list is one where the read does
    // not finish.
    Expected expected {{}, {}, {}, state};
    expected.prompt = Expected::Prompt::Yes;
    // The outcome still expects a prompt: a read that fails with AccessError because nothing could
    // answer has to count as having prompted.
    const auto fails = [&expected](Error error) {
        expected.errors = {error};
        return expected;
    };
    // The credential needs both a key pair that accepts it and a lock screen that exists. A
    // biometric, once enrolled, answers for either kind of key pair.
    const bool credentialUsable = state.deviceCredential && device.secureLockScreen;
    const bool biometricUsable = device.biometricsEnrolled;
    // The device refuses a prompt that nothing could answer.
    if (!credentialUsable && !biometricUsable)
        return fails(AccessError);
    switch (answer.answer) {
    case PromptAnswer::Biometric:
    case PromptAnswer::DeviceCredential:
        // An answer that the prompt cannot take does not fail the read. A biometric answer with
        // none enrolled, on a key pair that accepts the credential, leaves the prompt waiting.
        if (answer.answer == PromptAnswer::Biometric ? biometricUsable : credentialUsable) {
            expected.errors = {NoError};
            expected.data = state.data;
            return expected;
        }
        break;
    case PromptAnswer::NegativeButton:
        // A prompt that offers the credential has none.
        if (!state.deviceCredential)
            return fails(Cancelled);
        break;
    case PromptAnswer::UserCancel:
        return fails(Cancelled);
    case PromptAnswer::Error:
        switch (answer.errorCode) {
        case 5: // BIOMETRIC_ERROR_CANCELED
        case 10: // BIOMETRIC_ERROR_USER_CANCELED
            return fails(Cancelled);
        case 7: // BIOMETRIC_ERROR_LOCKOUT
        case 9: // BIOMETRIC_ERROR_LOCKOUT_PERMANENT
            return fails(UserAuthenticationRequired);
        case 1: // BIOMETRIC_ERROR_HW_UNAVAILABLE
        case 11: // BIOMETRIC_ERROR_NO_BIOMETRICS
        case 12: // BIOMETRIC_ERROR_HW_NOT_PRESENT
        case 14: // BIOMETRIC_ERROR_NO_DEVICE_CREDENTIAL
        case 15: // BIOMETRIC_ERROR_SECURITY_UPDATE_REQUIRED
            return fails(AccessError);
        // Any code not listed above, 3 for instance, ends the read with OtherError.
        default:
            return fails(OtherError);
        }
    case PromptAnswer::Unanswered:
        break;
    }
    // No error is set, so checkEntry matches no report against this outcome: a read that finishes
    // by itself here is a mismatch. promptStays() counts such outcomes, and predict() passes over
    // them.
    expected.staysShown = true;
    return expected;
}

// Tells whether the read prompts in none, all or some of the candidate states. An entry that is
// either absent or protected for every use gives Some, so a prompt can then be neither demanded
// nor ruled out.
StoreModel::Share StoreModel::readPrompts(const JobPlan &job)
{
    if (backend.refusal(job) != NoError)
        return Share::None;
    int prompting = 0;
    const QList<EntryState> &current = states(job);
    for (const EntryState &state : current)
        prompting += readPrompts(state) ? 1 : 0;
    // None is tested first, so All always means at least one prompting state.
    return prompting == 0 ? Share::None : prompting == current.size() ? Share::All : Share::Some;
}

// The share is taken of the states that prompt, not of all candidates: with one absent state and
// one whose prompt stays, this gives All where readPrompts() gives Some.
StoreModel::Share StoreModel::promptStays(const JobPlan &job, const PromptScript &answer)
{
    int prompting = 0;
    int staying = 0;
    if (backend.refusal(job) != NoError)
        return Share::None;
    for (const EntryState &state : states(job)) {
        if (!readPrompts(state))
            continue;
        ++prompting;
        staying += promptExpectation(state, answer).staysShown ? 1 : 0;
    }
    // None also covers the case where no state prompts at all.
    return staying == 0 ? Share::None : staying == prompting ? Share::All : Share::Some;
}

// Replaces an answer that might leave the prompt open in one of the candidate states. If one of
// them accepts the credential and another a biometric only, DeviceCredential becomes Biometric and
// NegativeButton becomes UserCancel.
PromptScript StoreModel::fittingAnswer(const JobPlan &job, const PromptScript &answer)
{
    PromptScript fitting = answer;
    // Only states that prompt are looked at. With none of them, this stays true and a
    // DeviceCredential answer is kept.
    bool credentialEverywhere = true;
    bool credentialSomewhere = false;
    for (const EntryState &state : states(job)) {
        if (!readPrompts(state))
            continue;
        credentialEverywhere = credentialEverywhere && state.deviceCredential;
        credentialSomewhere = credentialSomewhere || state.deviceCredential;
    }
    // At most one replacement is made, so a Biometric answer turned into DeviceCredential here is
    // not turned back by the next branch.
    if (fitting.answer == PromptAnswer::Biometric && !device.biometricsEnrolled)
        fitting.answer = PromptAnswer::DeviceCredential;
    else if (fitting.answer == PromptAnswer::DeviceCredential && !credentialEverywhere)
        fitting.answer = PromptAnswer::Biometric;
    else if (fitting.answer == PromptAnswer::NegativeButton && credentialSomewhere)
        fitting.answer = PromptAnswer::UserCancel;
    return fitting;
}

PromptScript StoreModel::successfulAnswer() const
{
    // A valid key for a biometric only means that one is enrolled.
    return {device.biometricsEnrolled ? PromptAnswer::Biometric : PromptAnswer::DeviceCredential, 0, 0};
}

// Gives the outcomes allowed for one candidate state, without changing the model. checkEntry()
// calls it for each candidate, deletedRun() for the states a lost write or delete may have left.
// Jobs on a whole store get no outcome here; checkStore() handles them.
QList<StoreModel::Expected> StoreModel::expectations(const JobPlan &job, const EntryState &state,
                                                     const RunContext &context) const
{
    const Error refused = backend.refusal(job);
    if (refused != NoError)
        return {{{refused}, {}, {}, state}};
    QList<Expected> allowed;
    switch (job.kind) {
    case JobKind::Write:
        allowed = writeExpectations(job, state, context.faulted);
        // The settings cannot take the record. A write that would fail
        // anyway may tell either failure first.
        if (backend.unwritable(job)) {
            // A success turns into AccessError with the entry unchanged. An outcome that fails
            // already keeps its own error and may report AccessError instead: {OtherError} becomes
            // {OtherError, AccessError}.
            for (Expected &expected : allowed) {
                if (expected.errors.contains(NoError))
                    expected = {{AccessError}, {}, {}, state};
                else if (!expected.errors.contains(AccessError))
                    expected.errors.append(AccessError);
            }
        }
        break;
    case JobKind::Read:
        allowed = readExpectations(state, context);
        break;
    case JobKind::Delete:
        // Deleting an absent entry succeeds like any other deletion, and the key pair's details go
        // with the entry.
        allowed = {{{NoError}, {}, {}, EntryState()}};
        break;
    // Presence is told through the data, "1" or empty, so checkEntry() can compare it like the
    // data of a read.
    case JobKind::Contains:
        // Found whatever a read of it would give, and never changes it.
        allowed = {{{NoError}, state.present ? QByteArray("1") : QByteArray(), {}, state}};
        break;
    case JobKind::List:
    case JobKind::DeleteAll:
        break;
    }
    // A failure where a fault was injected; the entry is then as it was, or,
    // where the change may have been made before the fault, as it would be.
    if (context.faulted) {
        // Copied first, because the loop below appends to allowed while it goes through the
        // outcomes without a fault.
        const QList<Expected> succeeded = allowed;
        Expected failed {{AccessError, OtherError}, {}, {}, state};
        // The fault may strike before the prompt or after it, so the number of prompts proves
        // nothing.
        failed.prompt = Expected::Prompt::Either;
        allowed.append(failed);
        if (backend.faultsMayLand()) {
            for (const Expected &expected : succeeded) {
                if (expected.errors.contains(NoError)) {
                    // A write of "b" over "a" that fails this way may leave either one. Both
                    // outcomes match the same error, so checkEntry() keeps both states until a
                    // later run tells them apart.
                    failed.next = expected.next;
                    allowed.append(failed);
                }
            }
        }
    }
    return allowed;
}

// Tests what holds for every kind of job, then passes on to the check of one entry or of a whole
// store. Both update the model when the report is allowed and return the mismatch when it is not.
std::optional<Mismatch> StoreModel::check(const JobPlan &job, const Observed &observed,
                                          const RunContext &context)
{
    const auto mismatch = [&](const QString &finding, const QString &known) {
        return mismatchOf(job, observed, finding, known);
    };
    // Catches both directions: an error without a message and a message without an error.
    if ((observed.error == NoError) != observed.message.isEmpty())
        return mismatch(QStringLiteral("message does not go with the error"),
                        QStringLiteral("a message goes with every error, and only with one"));
    // Only the false claim is caught. Without a secure lock screen the message may be right, and
    // the expected errors decide.
    if (observed.error != NoError && observed.message.contains(QLatin1String("needs a secure lock screen"))
        && device.secureLockScreen)
        return mismatch(QStringLiteral("claims a missing secure lock screen"),
                        QStringLiteral("the device has a secure lock screen"));
    if (!job.service.isValidUtf16() || (job.usesKey() && !job.key.isValidUtf16()))
        ++coverage[QStringLiteral("names that are not valid UTF-16")];
    if (job.usesKey())
        return checkEntry(job, observed, context);
    return checkStore(job, observed, context);
}

// Tries every candidate state with every outcome it allows and collects the states that follow
// from those matching the report. They become the new candidates, so each observation can narrow a
// doubt: with "absent" and "a" possible, a Contains that reports "1" leaves only "a". If nothing
// matches, the report is a mismatch.
std::optional<Mismatch> StoreModel::checkEntry(const JobPlan &job, const Observed &observed,
                                               const RunContext &context)
{
    const Error refused = backend.refusal(job);
    // Returns before states() is called, so refused names never become known entries or stores.
    if (refused != NoError) {
        ++coverage[QStringLiteral("refused names")];
        if (observed.error == refused)
            return std::nullopt;
        return mismatchOf(job, observed,
                          QStringLiteral("%1 where the model expects %2")
                              .arg(errorName(observed.error), errorName(refused)),
                          QStringLiteral("the names are refused"));
    }
    QList<EntryState> &current = states(job);
    // Has to come before the candidates are replaced: what counts is the state that the run met.
    countCrossings(job, current, context);
    QList<EntryState> next;
    QList<Error> expectedErrors;
    // These flags record how far any outcome got before it was ruled out, so the finding can name
    // what was wrong: the error, the prompt, the data or the level.
    bool errorMatched = false;
    bool dataMatched = false;
    bool promptMismatch = false;
    if (context.prompts > 1)
        return mismatchOf(job, observed, QStringLiteral("more than one prompt"),
                          QStringLiteral("%1 prompts").arg(context.prompts));
    for (const EntryState &state : std::as_const(current)) {
        for (const Expected &expected : expectations(job, state, context)) {
            expectedErrors += expected.errors;
            if (!expected.errors.contains(observed.error))
                continue;
            // A negative number of prompts leaves this comparison out.
            if (context.prompts >= 0 && expected.prompt != Expected::Prompt::Either
                && (context.prompts > 0) != (expected.prompt == Expected::Prompt::Yes)) {
                promptMismatch = true;
                continue;
            }
            errorMatched = true;
            // Data is compared only after a success and only where the outcome states some;
            // outcomes without data accept whatever was reported.
            if (observed.error == NoError && expected.data && *expected.data != observed.data)
                continue;
            dataMatched = true;
            if (job.kind == JobKind::Write) {
                // A failed write must report level 0, as must a successful one whose outcome
                // states no level.
                const int level = observed.error == NoError ? expected.level.value_or(0) : 0;
                if (observed.level != level)
                    continue;
            }
            addUnique(next, expected.next);
        }
    }
    const QString entry = backend.storeId(job) + QLatin1Char('\n') + job.key;
    // A write with a fault counts even if it reports success, since a failed attempt within it may
    // have left a key pair. Only a successful delete of the entry clears the mark. The marks feed
    // the coverage and change no expectation.
    if (job.kind == JobKind::Write && (context.faulted || observed.error != NoError))
        leftoverKeyPairs.insert(entry);
    else if (job.kind == JobKind::Delete && observed.error == NoError)
        leftoverKeyPairs.remove(entry);
    if (next.isEmpty()) {
        const QString before = QStringLiteral("the model: ") + describeEntry(job);
        // A prompt that does not fit is named first, but only if no outcome got past its data;
        // otherwise the level was wrong.
        if (promptMismatch && !dataMatched)
            return mismatchOf(job, observed,
                              context.prompts > 0 ? QStringLiteral("a prompt where the model expects none")
                                                  : QStringLiteral("no prompt where the model expects one"),
                              before);
        if (!errorMatched)
            return mismatchOf(job, observed,
                              QStringLiteral("%1 where the model expects %2")
                                  .arg(errorName(observed.error), errorNames(expectedErrors)),
                              before);
        return mismatchOf(job, observed,
                          dataMatched ? QStringLiteral("wrong security level") : QStringLiteral("wrong data"),
                          before);
    }
    // Reached only with at least one matching state, which keeps the list from ever becoming
    // empty.
    current = next;
    return std::nullopt;
}

// Checks a List or DeleteAll against all entries of the store at once. The reported keys are those
// found or those removed, and every candidate state has to agree with its key being there or not.
std::optional<Mismatch> StoreModel::checkStore(const JobPlan &job, const Observed &observed,
                                               const RunContext &context)
{
    const auto mismatch = [&](const QString &finding, const QString &known) {
        return mismatchOf(job, observed, finding, known);
    };
    const Error refused = backend.refusal(job);
    if (refused != NoError) {
        if (observed.error != refused)
            return mismatch(QStringLiteral("%1 where the model expects %2")
                                .arg(errorName(observed.error), errorName(refused)),
                            QStringLiteral("the names are refused"));
        if (!observed.keys.isEmpty())
            return mismatch(QStringLiteral("keys after an error"), QString());
        return std::nullopt;
    }
    // Called so that the store becomes known even if no job on an entry has named it yet.
    states(job);
    QMap<QString, QList<EntryState>> &entries = stores[backend.storeId(job)];
    QStringList model;
    for (auto entry = entries.cbegin(); entry != entries.cend(); ++entry)
        model << printable(entry.key()) + QStringLiteral(": ")
                + describeEntry(entryJobs[backend.storeId(job)][entry.key()]);
    // Written out before anything changes, so a report shows the model as the run found it.
    const QString before = QStringLiteral("the model:\n    ") + model.join(QStringLiteral("\n    "));

    if (observed.error != NoError) {
        // Only an injected fault excuses a failure, and only with one of the two errors that
        // expectations() allows for it.
        if (!context.faulted || (observed.error != AccessError && observed.error != OtherError))
            return mismatch(
                QStringLiteral("%1 where the model expects NoError").arg(errorName(observed.error)), before);
        if (job.kind == JobKind::List) {
            if (!observed.keys.isEmpty())
                return mismatch(QStringLiteral("keys after an error"), before);
            return std::nullopt;
        }
        // Those removed before the failure are gone; the rest are as they
        // were, or gone too where a removal may have been made unanswered.
        if (backend.faultsMayLand()) {
            // Being gone becomes one more possibility for each entry. Those that the job names as
            // removed are settled as absent below.
            for (QList<EntryState> &states : entries)
                addUnique(states, EntryState());
        }
        for (const QString &key : observed.keys) {
            if (!entries.contains(key))
                return mismatch(QStringLiteral("removed an entry the model does not know"), before);
            QList<EntryState> &states = entries[key];
            // Only an entry that is surely absent makes this a mismatch. If one candidate is
            // present, the removal settles the doubt.
            if (std::none_of(states.cbegin(), states.cend(), [](const EntryState &s) { return s.present; }))
                return mismatch(QStringLiteral("removed an absent entry"), before);
            states = {EntryState()};
        }
        return std::nullopt;
    }

    QStringList sorted = observed.keys;
    sorted.sort();
    sorted.removeDuplicates();
    // One comparison with a sorted copy without repeats finds both wrong order and duplicates.
    if (sorted != observed.keys)
        return mismatch(QStringLiteral("keys not sorted, or repeated"), before);
    for (const QString &key : observed.keys) {
        if (!entries.contains(key))
            return mismatch(QStringLiteral("an entry the model does not know"), before);
    }
    // Worked out on a copy, so a mismatch halfway leaves the model's entries as they were.
    QMap<QString, QList<EntryState>> next = entries;
    for (auto entry = next.begin(); entry != next.end(); ++entry) {
        const bool listed = observed.keys.contains(entry.key());
        QList<EntryState> kept;
        for (const EntryState &state : std::as_const(entry.value())) {
            // Keeps the candidates that agree with the list. Of "absent" and "a", a listed key
            // leaves "a" and one not listed leaves "absent"; if none is left, the report
            // contradicts the model.
            if (state.present == listed)
                addUnique(kept, state);
        }
        if (kept.isEmpty())
            return mismatch(listed ? QStringLiteral("an absent entry listed")
                                   : QStringLiteral("a present entry left out"),
                            QStringLiteral("%1 is %2\n  %3")
                                .arg(printable(entry.key()),
                                     listed ? QStringLiteral("listed") : QStringLiteral("not listed"),
                                     before));
        // Runs after the check that the entry could have been present. Entries that were not
        // listed have only absent candidates by now and need no change.
        if (job.kind == JobKind::DeleteAll && listed)
            kept = {EntryState()};
        entry.value() = kept;
    }
    entries = next;
    return std::nullopt;
}

// Records which rare combinations a run came across; it changes nothing but the counters. It
// counts per candidate state, so one run on an entry in doubt can raise the same counter more than
// once.
void StoreModel::countCrossings(const JobPlan &job, const QList<EntryState> &states,
                                const RunContext &context)
{
    const auto count = [this](const char *crossing) {
        ++coverage[QString::fromLatin1(crossing)];
    };
    if (states.size() > 1)
        count("runs on an entry in doubt");
    if (job.kind == JobKind::Read) {
        for (const EntryState &state : states) {
            // The enrolment is tested first: an entry invalidated both by it and by the lock
            // screen's removal counts under the enrolment. What is left in the last branch are
            // valid key pairs held back by a locked device.
            if (state.present && state.everyUse() && state.enrolment && state.enrolment != device.enrolment)
                count("reads of entries for every use invalidated by an enrolment change");
            else if (state.present && state.everyUse() && invalidated(state))
                count("reads of entries for every use invalidated by the lock screen's removal");
            else if (state.present && state.everyUse() && !readPrompts(state))
                count("reads of entries for every use on a locked device");
        }
    }
    if (job.kind == JobKind::Contains
        && std::any_of(states.cbegin(), states.cend(), [](const EntryState &s) { return s.everyUse(); }))
        count("presence checks of entries for every use");
    if (job.kind != JobKind::Write)
        return;
    if ((job.protection & RequireUserAuthentication) && job.validity == 0)
        count(job.authenticators == StrongBiometric ? "writes for every use, biometric"
                                                    : "writes for every use, biometric or credential");
    const bool absent =
        std::any_of(states.cbegin(), states.cend(), [](const EntryState &s) { return !s.present; });
    // The text has to be built as in checkEntry(), deletedRun() and cancelledRun(), which fill the
    // set: store id, line break, key.
    if (absent && leftoverKeyPairs.contains(backend.storeId(job) + QLatin1Char('\n') + job.key))
        count("writes over a key pair a failed or deleted write may have left");
    for (const EntryState &state : states) {
        if (!state.present)
            continue;
        // Tested first because a write over an invalidated key pair makes a new one; how the old
        // protection compares with the requested one no longer matters.
        if (invalidated(state))
            count(state.everyUse() ? "writes over an invalidated key pair for every use"
                                   : "writes over an invalidated key pair");
        else if (job.protection && state.strongBox)
            count("protected rewrites of a StrongBox entry");
        else if (job.protection
                 && (job.protection & RequireUnlockedDevice) != (state.protection & RequireUnlockedDevice))
            count("protected writes that differ in RequireUnlockedDevice");
    }
    if (context.faulted && (job.protection & RequireUserAuthentication))
        count("faults in writes that require authentication");
}

// Takes in a run whose job was deleted before it reported. Its effect is added to the candidates
// instead of replacing them, and a later observation drops those that do not hold.
void StoreModel::deletedRun(const JobPlan &job)
{
    if (backend.refusal(job) != NoError)
        return;
    if (job.kind == JobKind::Write)
        leftoverKeyPairs.insert(backend.storeId(job) + QLatin1Char('\n') + job.key);
    switch (job.kind) {
    case JobKind::Read:
    case JobKind::List:
    case JobKind::Contains:
        return;
    case JobKind::Write:
    case JobKind::Delete: {
        QList<EntryState> &current = states(job);
        // Starts from the current candidates, which stand for a run without effect. A deleted
        // write of "b" over "a" leaves both "a" and "b".
        QList<EntryState> next = current;
        for (const EntryState &state : std::as_const(current)) {
            // Only the resulting states are used, as there is no report to compare errors with. An
            // outcome that fails leads back to a state already in the list and adds nothing.
            for (const Expected &expected : expectations(job, state, RunContext()))
                addUnique(next, expected.next);
        }
        current = next;
        return;
    }
    case JobKind::DeleteAll: {
        states(job);
        QMap<QString, QList<EntryState>> &entries = stores[backend.storeId(job)];
        // The job may have got through any part of the store, so each entry on its own may be gone
        // or still there.
        for (QList<EntryState> &states : entries)
            addUnique(states, EntryState());
        return;
    }
    }
}

// The candidates stay as they are, unlike in deletedRun(). The entry or store only becomes known,
// so that it can be read back later.
void StoreModel::cancelledRun(const JobPlan &job)
{
    if (backend.refusal(job) != NoError)
        return;
    states(job);
    // A key pair is no part of an entry: a stopped write may have made one.
    if (job.kind == JobKind::Write)
        leftoverKeyPairs.insert(backend.storeId(job) + QLatin1Char('\n') + job.key);
}

// Builds the report that the model expects, from the first candidate state alone, and leaves the
// candidates as they are. For an entry in doubt it is one of several reports that check() would
// accept.
Observed StoreModel::predict(const JobPlan &job, const RunContext &context)
{
    Observed observed;
    const auto failWith = [&observed](Error error) {
        observed.error = error;
        // Any text will do, but it must not be empty: check() wants a message with every error.
        observed.message = QStringLiteral("predicted");
        return observed;
    };
    const Error refused = backend.refusal(job);
    if (refused != NoError)
        return failWith(refused);
    if (job.usesKey()) {
        const QList<Expected> allowed = expectations(job, states(job).first(), context);
        // Takes the first outcome in which the run ends. Outcomes for faults are appended last, so
        // a success listed earlier wins; where an authentication is doubtful, the success comes
        // before the refusal.
        const auto ends = std::find_if(allowed.cbegin(), allowed.cend(),
                                       [](const Expected &e) { return !e.errors.isEmpty(); });
        // Each outcome leaves the prompt waiting, so the run can end only by being stopped.
        if (ends == allowed.cend())
            return failWith(Cancelled);
        const Expected expected = *ends;
        if (expected.errors.first() != NoError)
            return failWith(expected.errors.first());
        observed.data = expected.data.value_or(QByteArray());
        observed.level = expected.level.value_or(0);
        return observed;
    }
    states(job);
    const QMap<QString, QList<EntryState>> &entries = stores[backend.storeId(job)];
    // The map goes through its keys in ascending order, which gives the sorted list without
    // repeats that checkStore() demands.
    for (auto entry = entries.cbegin(); entry != entries.cend(); ++entry) {
        if (entry.value().first().present)
            observed.keys << entry.key();
    }
    return observed;
}

// Entries are never taken out again, so this includes deleted ones and ones that never existed.
// Reading those back shows that they are really absent.
QList<JobPlan> StoreModel::knownEntries() const
{
    QList<JobPlan> jobs;
    for (const QMap<QString, JobPlan> &entries : entryJobs)
        jobs += entries.values();
    return jobs;
}

QList<JobPlan> StoreModel::knownStores() const
{
    return storeJobs.values();
}

QString StoreModel::describeEntry(const JobPlan &job) const
{
    // Looks the entry up without creating it, so describing a job does not add to what the model
    // knows. An unknown entry is described as absent.
    const QList<EntryState> states = stores.value(backend.storeId(job)).value(job.key, {EntryState()});
    QStringList texts;
    for (const EntryState &state : states)
        texts << describeState(state);
    return texts.size() == 1 ? texts.first()
                             : QStringLiteral("one of {%1}").arg(texts.join(QStringLiteral("; ")));
}

} // namespace Model
