// SPDX-License-Identifier: BSD-3-Clause
#include "operation.h"

#include <credvault.h>

#include <QStringList>

#include <random>

namespace Model {

namespace {

// The engine's raw output only, so that a seed gives the same sequence with
// any standard library.
class Random
{
public:
    explicit Random(quint64 seed)
        : engine(seed)
    { }

    // The bound must be positive: zero would divide by zero, and a negative one would turn into a
    // huge unsigned value. The result lies between 0 and bound - 1, and a call takes exactly one
    // output from the engine.
    int below(int bound) { return int(engine() % quint64(bound)); }
    // Compares a draw from 0 to 99, so 0 never holds and 100 always does. The draw is taken even
    // then, which keeps the position in the stream independent of the chance.
    bool percent(int chance) { return below(100) < chance; }
    template<typename T>
    const T &pick(const QList<T> &list)
    {
        // The list must not be empty. The result refers into it, so a caller that passes a
        // temporary list has to copy the element within the same expression.
        return list.at(below(int(list.size())));
    }
    // An index into weights, drawn in proportion to them.
    int weighted(std::initializer_list<int> weights)
    {
        // With weights 75, 17 and 8 the total is 100. A draw of 80 is not below 75, so 5 is left
        // for index 1, and 5 < 17 returns 1. A weight of 0 is never chosen, as no draw is below
        // it, but the total must be positive.
        int total = 0;
        for (const int weight : weights)
            total += weight;
        int draw = below(total);
        int index = 0;
        for (const int weight : weights) {
            if (draw < weight)
                return index;
            draw -= weight;
            ++index;
        }
        // With weights that are not negative the loop has returned before this, because the draw
        // is less than their sum.
        return index - 1;
    }

private:
    std::mt19937_64 engine;
};

// Keys of one service. The first four are plain and drawn most often; the rest
// are hostile: a NUL, lone surrogates, a long one, slashes that settings would
// fold, and characters that settings formats escape.
QList<QString> keyPool(const QString &tag, bool withOddKeys)
{
    // The tag keeps the keys of different services apart. "group-" is a key itself and also the
    // parent of "/inner" and "/inner/deeper", so one name is both a value and a group. keyOf()
    // relies on these four standing first.
    QList<QString> keys {QStringLiteral("key-") + tag, QStringLiteral("group-") + tag,
                         QStringLiteral("group-") + tag + QStringLiteral("/inner"),
                         QStringLiteral("token-") + tag};
    keys << QStringLiteral("group-") + tag + QStringLiteral("/inner/deeper")
         << QString::fromUtf8("ключ-") + tag + QString::fromUtf8("-\xf0\x9f\x98\x80")
         << QStringLiteral("nul-") + tag + QChar(0) + QStringLiteral("after")
         << QStringLiteral("lone-") + tag + QChar(0xd800) << QStringLiteral("lone-") + tag + QChar(0xdc00)
         << QStringLiteral("long-") + tag + QString(600, QLatin1Char('k'))
         << QStringLiteral("/leading-") + tag << QStringLiteral("trailing-") + tag + QLatin1Char('/')
         << QStringLiteral("double-") + tag + QStringLiteral("//slash")
         << QStringLiteral("esc-") + tag + QStringLiteral("\\=;#[]%\"");
    // These carry no tag, so every service that takes them has the same four spellings, the empty
    // key among them.
    if (withOddKeys)
        keys << QString() << QStringLiteral("data") << QStringLiteral("type") << QStringLiteral("data/data");
    return keys;
}

// Data for a write: empty in 5 of 100 cases, 1 to 32 bytes in 60, 33 to 332 in 25 and 1000 to 3999
// in 10. How many draws it takes depends on the length and the content.
QByteArray randomData(Random &random, bool binary)
{
    int length = 0;
    switch (random.weighted({5, 60, 25, 10})) {
    case 0:
        break;
    case 1:
        length = 1 + random.below(32);
        break;
    case 2:
        length = 33 + random.below(300);
        break;
    default:
        length = 1000 + random.below(3000);
        break;
    }
    // Binary data has exactly the drawn length, with one draw for each byte, so the uninitialized
    // array is filled completely.
    if (binary) {
        QByteArray bytes(length, Qt::Uninitialized);
        for (char &byte : bytes)
            byte = char(random.below(256));
        return bytes;
    }
    // Valid Unicode only: text with lone surrogates has no UTF-8 form.
    static const QList<QString> pieces {QStringLiteral("a"),
                                        QStringLiteral("Z"),
                                        QStringLiteral(" "),
                                        QStringLiteral("7"),
                                        QStringLiteral("\n"),
                                        QString(QChar(0)),
                                        QString::fromUtf8("\xc3\xa9"),
                                        QString::fromUtf8("\xe4\xb8\xad"),
                                        QString::fromUtf8("\xf0\x9f\x98\x80")};
    QString text;
    // Whole characters are added until the UTF-8 form is long enough, so the text can exceed the
    // length by up to 3 bytes: at 4 bytes of a wanted 5, a four-byte character makes 8. A length
    // of 0 never enters the loop.
    while (text.toUtf8().size() < length)
        text += random.pick(pieces);
    return text.toUtf8();
}

// Turns a seed into operations, one for each call of next(). Everything depends on the order of
// the draws: adding, removing or moving one on the main stream changes what follows for a seed,
// and so what the backends' fixed seeds cover. The capabilities steer the draws too, so a seed
// gives different sequences on backends that differ in them.
class Generator
{
public:
    // The XOR with a nonzero constant gives the second stream a different starting value from the
    // first for every seed.
    Generator(quint64 seed, const Capabilities &capabilities)
        : random(seed)
        , cancels(seed ^ 0x63616e63656cULL)
        , capabilities(capabilities)
        , names(NamePool::standard())
    { }

    Operation next()
    {
        Operation operation;
        // A weight of 0 rules out the kill operation on backends that cannot do it, without moving
        // the other indices.
        const int kills = capabilities.peerKills ? 4 : 0;
        // The index selects the case below, and 5 lands in its default branch. The first six
        // weights of each row add up to 100 and a kill adds 4. With a device, a draw of 75 leaves
        // 13 after the jobs' 62, then 1 after the device changes' 12, which is below 5: index 2,
        // the switch.
        const int kind = capabilities.device ? random.weighted({62, 12, 5, 11, 5, 5, kills})
            : capabilities.providerRestarts  ? random.weighted({74, 0, 5, 6, 8, 7, kills})
                                             : random.weighted({80, 0, 5, 0, 8, 7, kills});
        switch (kind) {
        case 0: {
            operation.kind = OpKind::Jobs;
            // One job in 75 of 100 cases, two in 17 and three in 8. A job that shares its
            // operation with others is told so, and drawStop() then leaves out the phases that
            // need it alone.
            const int count = 1 + random.weighted({75, 17, 8});
            for (int i = 0; i < count; ++i)
                operation.jobs.append(job(0, count == 1));
            break;
        }
        case 1:
            operation.kind = OpKind::Device;
            // The index is cast straight to the enumeration, so the weights follow the order of
            // its values, and reordering those would shift the odds silently. The last two values
            // are drawn only where entries for every use exist.
            operation.device = capabilities.perUse
                ? DeviceChange(random.weighted({15, 20, 25, 8, 12, 10, 10, 6, 4}))
                : DeviceChange(random.weighted({15, 20, 25, 8, 12, 10, 10}));
            break;
        case 2:
            operation.kind = OpKind::Switch;
            operation.switchTo = random.percent(50);
            break;
        case 3: {
            operation.kind = OpKind::Fault;
            // Here too the index becomes the job kind by its number. The job has no finished slot
            // action, and gets a stop only from the two branches below.
            JobPlan faulted = plainJob(JobKind(random.weighted({40, 25, 15, 10, 10})));
            if (random.percent(10)) {
                faulted.stopAt = StopPhase::AfterDelay;
                faulted.delayMs = random.pick(QList<int> {0, 1, 3, 10});
            } else if (cancels.percent(10)) {
                // The stop manner and the delay both come from the stream for cancellations, so
                // whether this branch is taken leaves the main stream where it was.
                faulted.stopAt = StopPhase::AfterDelay;
                faulted.stopBy = cancelling();
                faulted.delayMs = cancels.pick(QList<int> {0, 1, 3, 10});
            }
            operation.jobs.append(faulted);
            // On such a backend the fault is a restart of the provider, so leave before a Java
            // call or an operation is drawn. describe() tells the two sorts of fault apart by
            // restartsProvider().
            if (capabilities.providerRestarts) {
                operation.fault.restartLeadMs = random.pick(QList<int> {0, 5, 15, 40, 100});
                break;
            }
            if (random.percent(60)) {
                // Counts from 1, because the Keystore backend takes a call number of 0 to mean
                // that the fault is given by operation name instead.
                operation.fault.javaCall = 1 + random.below(35);
            } else {
                static const QList<QString> operations {QStringLiteral("KeyStore.getInstance"),
                                                        QStringLiteral("KeyStore.load"),
                                                        QStringLiteral("KeyStore.containsAlias"),
                                                        QStringLiteral("KeyStore.getEntry"),
                                                        QStringLiteral("KeyStore.deleteEntry"),
                                                        QStringLiteral("KeyPairGenerator.getInstance"),
                                                        QStringLiteral("KeyPairGenerator.initialize"),
                                                        QStringLiteral("KeyPairGenerator.generateKeyPair"),
                                                        QStringLiteral("Certificate.getPublicKey")};
                operation.fault.operation = random.pick(operations);
                // Lets 0 to 2 calls of the operation pass, then makes 1 or 2 fail. With a skip of
                // 1 and a count of 2, the second and third calls throw.
                operation.fault.skip = random.below(3);
                operation.fault.times = 1 + random.below(2);
            }
            break;
        }
        case 4:
            operation.kind = OpKind::Peer;
            operation.jobs.append(plainJob(JobKind(random.weighted({40, 30, 15, 10, 5}))));
            break;
        case 6:
            operation.kind = OpKind::PeerKilled;
            operation.jobs.append(plainJob(JobKind(random.weighted({40, 10, 25, 5, 20}))));
            // 0 and 1 stand twice in the list, so each has a chance of 2 in 10 against 1 in 10 for
            // the others: early kills are favoured.
            operation.killAfterMs = random.pick(QList<int> {0, 0, 1, 1, 2, 3, 5, 10, 20, 40});
            break;
        default: {
            operation.kind = OpKind::Race;
            const JobPlan theirs = plainJob(JobKind(random.weighted({50, 25, 25})));
            JobPlan ours;
            // Draws our job again until the two differ in service or key. Two keys of one service
            // may still race. The kind of settings is not compared, so the same names in different
            // stores are drawn again as well.
            do {
                ours = plainJob(JobKind(random.weighted({50, 25, 25})));
            } while (ours.service == theirs.service && ours.key == theirs.key);
            // The order matters: the first job belongs to the second process and the second to
            // this one, as describe() prints them.
            operation.jobs << theirs << ours;
            break;
        }
        }
        return operation;
    }

private:
    // A job without a stop or slot actions.
    JobPlan plainJob(JobKind kind)
    {
        // The draws from here on use the main stream alone. job() adds stops and slot actions to
        // the result, while the peer, race and kill operations take it as it is.
        JobPlan plan;
        plan.kind = kind;
        const bool callers = random.percent(35);
        // Pointers into the generator's own pool, which is const and so never moves its services.
        // A service marked for both kinds of settings is a candidate either way.
        QList<const NamePool::Service *> candidates;
        for (const NamePool::Service &service : std::as_const(names.services)) {
            if (callers ? service.callersSettings : service.ownSettings)
                candidates.append(&service);
        }
        // The first two of each kind hold most entries.
        const NamePool::Service *service =
            random.percent(75) ? candidates.at(random.below(2)) : random.pick(candidates);
        plan.callersSettings = callers;
        plan.service = service->name;
        // A job that uses no key keeps the default one and takes no draw for it.
        if (plan.usesKey())
            plan.key = keyOf(*service);
        if (kind == JobKind::Write) {
            plan.binary = random.percent(50);
            plan.data = randomData(random, plan.binary);
            if (capabilities.keyProtection && random.percent(45)) {
                using namespace Credvault;
                // The seven non-empty combinations of the three flags, each equally likely. A
                // write without protection comes from this branch not being taken.
                static const QList<int> protections {PreferStrongBox,
                                                     RequireUnlockedDevice,
                                                     RequireUserAuthentication,
                                                     PreferStrongBox | RequireUnlockedDevice,
                                                     RequireUnlockedDevice | RequireUserAuthentication,
                                                     PreferStrongBox | RequireUserAuthentication,
                                                     PreferStrongBox | RequireUnlockedDevice
                                                         | RequireUserAuthentication};
                plan.protection = random.pick(protections);
                // Drawn for every protected write, even one that does not ask for authentication,
                // where protectionName() leaves it out.
                plan.validity = QList<int> {1, 30, 3600}.at(random.weighted({15, 25, 60}));
                // A validity of 0 marks an entry that needs authentication for every use, so it is
                // set only together with the authentication flag, and the authenticators are
                // chosen at the same time.
                if (capabilities.perUse && (plan.protection & RequireUserAuthentication)
                    && random.percent(40)) {
                    plan.validity = 0;
                    plan.authenticators = authenticators();
                }
            } else if (capabilities.perUse && random.percent(20)) {
                // Entries for every use, often enough that reads meet their prompts.
                plan.protection = random.percent(75)
                    ? int(Credvault::RequireUserAuthentication)
                    : int(Credvault::RequireUserAuthentication | Credvault::RequireUnlockedDevice);
                // With both capabilities this branch takes 20% of the 55% left over, or 11% of the
                // writes. The branch above adds 45% x 4/7 x 40%, about 10%, so roughly a fifth of
                // all writes are for every use.
                plan.validity = 0;
                plan.authenticators = authenticators();
            }
        }
        // Every read gets a script on such a backend, since whether its entry will ask for a
        // prompt is not known while the sequence is generated.
        if (kind == JobKind::Read && capabilities.perUse)
            plan.prompt = promptScript();
        plan.autoDelete = random.percent(80);
        return plan;
    }

    int authenticators()
    {
        return random.percent(60) ? Credvault::StrongBiometric : Credvault::StrongBiometricOrDeviceCredential;
    }

    PromptScript promptScript()
    {
        PromptScript script;
        // The weights follow the numeric order of PromptAnswer. The Keystore backend also converts
        // the answer to the host platform's enumeration by number, so the values of the two have
        // to agree.
        script.answer = PromptAnswer(random.weighted({4, 40, 14, 12, 8, 22}));
        if (random.percent(20))
            script.failedAttempts = 1 + random.below(3);
        // Every outcome's codes, a code of no outcome, and 99, which no level has.
        if (script.answer == PromptAnswer::Error)
            script.errorCode = random.pick(QList<int> {1, 2, 3, 5, 7, 8, 9, 10, 11, 12, 14, 15, 99});
        return script;
    }

    QString keyOf(const NamePool::Service &service)
    {
        // The second draw covers the whole list, so it can hit the first four as well. With 14
        // keys, each of those comes up in 70% / 4 + 30% / 14, about 19.6% of the draws, and each
        // other key in about 2.1%.
        return random.percent(70) ? service.keys.at(random.below(4)) : random.pick(service.keys);
    }

    const NamePool::Service &serviceNamed(const QString &name) const
    {
        // The name must come from a plan made by plainJob(), and so from this pool: a name that is
        // not in it would reach Q_UNREACHABLE(), which is undefined behaviour. The result refers
        // into the pool.
        for (const NamePool::Service &service : names.services) {
            if (service.name == name)
                return service;
        }
        Q_UNREACHABLE();
    }

    // Where a job is stopped, drawn from the given stream.
    void drawStop(Random &from, JobPlan &plan, int depth, bool alone) const
    {
        // A job inside another's nested loop is stopped only by time. Returning here also leaves
        // its prompt script as drawn.
        if (depth > 0) {
            plan.stopAt = StopPhase::AfterDelay;
            plan.delayMs = from.pick(QList<int> {0, 1, 5});
            return;
        }
        // Repeating a phase doubles its weight. A read that is alone on a backend with all of
        // these capabilities has 8 entries to pick from, so a stop while the prompt shows has a
        // chance of 2 in 8. The prompt must have been set before this, as plainJob() does.
        QList<StopPhase> phases {StopPhase::BeforeTurn, StopPhase::AfterDelay, StopPhase::AfterDelay};
        if (alone && capabilities.settingsLock)
            phases << StopPhase::WhileWaitingForLock;
        if (alone && capabilities.worker)
            phases << StopPhase::BeforeApply << StopPhase::BeforeApply;
        if (plan.prompt)
            phases << StopPhase::WhilePromptShows << StopPhase::WhilePromptShows;
        plan.stopAt = from.pick(phases);
        // The answer drawn earlier gives way to a default script, so that the stop in this phase
        // does not depend on what the user was going to answer.
        if (plan.stopAt == StopPhase::WhilePromptShows)
            plan.prompt = PromptScript();
        // Drawn for every phase, though describe() prints it for the timed one alone. The stream
        // thus advances equally whichever phase was picked.
        plan.delayMs = from.pick(QList<int> {0, 0, 1, 2, 3, 5, 10, 25});
    }

    StopBy cancelling() { return cancels.percent(20) ? StopBy::CancellingThenDeleting : StopBy::Cancelling; }

    // Builds a job with its stop and its slot action. Depth 0 is a job of the operation itself and
    // depth 1 one that runs in its nested loop.
    JobPlan job(int depth, bool alone)
    {
        JobPlan plan = plainJob(JobKind(random.weighted({34, 30, 14, 14, 8})));
        // A deletion is tried first, and a cancellation only if there is none. No later draw on
        // the main stream looks at the stop, so the cancellations can change without disturbing
        // the rest of a seed's sequence.
        if (random.percent(depth == 0 ? 18 : 8)) {
            drawStop(random, plan, depth, alone);
        } else if (cancels.percent(depth == 0 ? 14 : 8)) {
            drawStop(cancels, plan, depth, alone);
            plan.stopBy = cancelling();
        }
        // At depth 1 there are weights for the first two actions only, so a nested job starts no
        // loop and no restart of its own. This is what ends the recursion.
        const int slot = depth == 0 ? random.weighted({78, 5, 9, 8}) : random.weighted({90, 10});
        plan.slot = SlotAction(slot);
        switch (plan.slot) {
        case SlotAction::None:
            break;
        case SlotAction::Flip:
            plan.flipTo = random.percent(50);
            break;
        case SlotAction::NestedLoop:
            plan.flipTo = random.percent(50);
            // The state is drawn in either case but means something only when this is true, as
            // describe() shows.
            plan.flipFirst = random.percent(30);
            // Whether a nested plan exists tells the two forms apart: with one, the loop runs for
            // that job, otherwise for 1 to 10 ms.
            if (random.percent(70))
                plan.nested = std::make_shared<JobPlan>(job(depth + 1, false));
            else
                plan.loopMs = 1 + random.below(10);
            break;
        case SlotAction::Restart: {
            // The same job: its kind, service and settings stay, the rest may change.
            JobPlan rerun = plan;
            // The new key comes from the same service's pool and can turn out to be the old one
            // again.
            if (plan.usesKey() && random.percent(30))
                rerun.key = keyOf(serviceNamed(plan.service));
            // Only the data and its form change. The protection, validity and authenticators are
            // those of the first run.
            if (plan.kind == JobKind::Write && random.percent(70)) {
                rerun.binary = random.percent(50);
                rerun.data = randomData(random, rerun.binary);
            }
            // The copy carries the stop that was drawn for the first run, which must not apply to
            // the second.
            rerun.stopAt = StopPhase::None;
            rerun.stopBy = StopBy::Deleting;
            // Its prompt may show while the slot that restarted it runs, where
            // the job cannot be deleted: the user answers it.
            if (rerun.prompt && rerun.prompt->answer == PromptAnswer::Unanswered)
                rerun.prompt->answer = PromptAnswer::UserCancel;
            // Has to replace the copied restart action: describe() follows the nested plan of a
            // restart without a check, and the rerun has none. It also limits a job to one
            // restart.
            rerun.slot = random.percent(15) ? SlotAction::Flip : SlotAction::None;
            rerun.flipTo = random.percent(50);
            rerun.nested.reset();
            // Set on the first run after the copy was made, so the rerun does not inherit it.
            plan.waitInLoop = random.percent(50);
            plan.nested = std::make_shared<JobPlan>(rerun);
            break;
        }
        }
        return plan;
    }

    Random random;
    // Cancellations are drawn from a stream of their own: a seed's other
    // draws do not depend on them.
    Random cancels;
    const Capabilities capabilities;
    // Must outlive each plainJob() call and stay unchanged during it, because the candidates there
    // point into it.
    const NamePool names;
};

// Joins the flag names with '|'. Unlocked device and authentication with a validity of 30 give
// "RequireUnlockedDevice|RequireUserAuthentication/30s". The authenticators are read only when the
// validity is 0, and a protection of 0 gives an empty string.
QString protectionName(int protection, int validity, int authenticators)
{
    QStringList flags;
    if (protection & Credvault::PreferStrongBox)
        flags << QStringLiteral("PreferStrongBox");
    if (protection & Credvault::RequireUnlockedDevice)
        flags << QStringLiteral("RequireUnlockedDevice");
    if ((protection & Credvault::RequireUserAuthentication) && validity == 0)
        flags << (authenticators == Credvault::StrongBiometric
                      ? QStringLiteral("RequireUserAuthentication/every use, biometric")
                      : QStringLiteral("RequireUserAuthentication/every use, biometric or credential"));
    else if (protection & Credvault::RequireUserAuthentication)
        flags << QStringLiteral("RequireUserAuthentication/%1s").arg(validity);
    return flags.join(QLatin1Char('|'));
}

// The text begins with a comma because describe() appends it to the job and then adds the phase.
QString stopName(StopBy by)
{
    switch (by) {
    case StopBy::Deleting:
        return QStringLiteral(", deleted");
    case StopBy::Cancelling:
        return QStringLiteral(", cancelled");
    case StopBy::CancellingThenDeleting:
        return QStringLiteral(", cancelled and deleted at once");
    }
    return QString();
}

QString deviceChangeName(DeviceChange change)
{
    switch (change) {
    case DeviceChange::Lock:
        return QStringLiteral("lock the device");
    case DeviceChange::Unlock:
        return QStringLiteral("unlock the device");
    case DeviceChange::Authenticate:
        return QStringLiteral("the user authenticates");
    case DeviceChange::RemoveLockScreen:
        return QStringLiteral("remove the secure lock screen");
    case DeviceChange::SetUpLockScreen:
        return QStringLiteral("set up a secure lock screen");
    case DeviceChange::StrongBoxOn:
        return QStringLiteral("StrongBox on");
    case DeviceChange::StrongBoxOff:
        return QStringLiteral("StrongBox off");
    case DeviceChange::EnrolBiometric:
        return QStringLiteral("a biometric is enrolled");
    case DeviceChange::RemoveBiometrics:
        return QStringLiteral("the last biometric is removed");
    }
    return QString();
}

} // namespace

NamePool NamePool::standard()
{
    NamePool pool;
    // The two flags say whether plainJob() may use the service with its own settings file, with
    // the caller's settings, or with both. The order of the calls is the order of the candidates.
    const auto add = [&pool](const QString &name, bool own, bool callers, const QList<QString> &keys) {
        pool.services.append({name, own, callers, keys});
    };
    // The services of their own settings files come first, then those of the
    // caller's settings, each kind with its two busiest ones first.
    add(QStringLiteral("org.example.app"), true, false, keyPool(QStringLiteral("a"), true));
    // The slash is accepted for an own settings file: the Keystore backend splits the name into
    // "org.example" and "nested", and neither part is empty or a dot name.
    add(QStringLiteral("org.example/nested"), true, false, keyPool(QStringLiteral("b"), true));
    add(QStringLiteral("shared.one"), false, true, keyPool(QStringLiteral("p"), true));
    add(QStringLiteral("shared/two"), false, true, keyPool(QStringLiteral("q"), false));
    add(QString::fromUtf8("dienst.\xc3\xbc\xf0\x9f\x98\x80"), true, false,
        keyPool(QStringLiteral("c"), false));
    // 205 characters in all, while the next name has 308 and exceeds the 255 bytes that the
    // Keystore backend allows for a file name.
    add(QStringLiteral("long.") + QString(200, QLatin1Char('s')), true, false,
        keyPool(QStringLiteral("d"), false));
    // Too long for a file name.
    add(QStringLiteral("toolong.") + QString(300, QLatin1Char('t')), true, false,
        keyPool(QStringLiteral("e"), false));
    // Names that are no file name, but fine with the caller's settings.
    add(QString(), true, true, keyPool(QStringLiteral("r"), false));
    // This service and the next three are usable with both kinds of settings, so that the same
    // name is refused with an own file and accepted with the caller's.
    add(QStringLiteral("nul") + QChar(0) + QStringLiteral("name"), true, true,
        keyPool(QStringLiteral("s"), false));
    add(QStringLiteral("../up"), true, true, keyPool(QStringLiteral("u"), false));
    add(QStringLiteral("a//b"), true, true, keyPool(QStringLiteral("v"), false));
    add(QStringLiteral("back\\slash"), true, true, keyPool(QStringLiteral("w"), false));
    // Not valid Unicode.
    add(QStringLiteral("sur") + QChar(0xd800) + QStringLiteral("rogate"), true, true,
        keyPool(QStringLiteral("f"), false));
    return pool;
}

// The length includes the initial switch, which is present even for a length of 0. The generator
// never sees the length, so a shorter sequence is the beginning of a longer one for the same seed
// and capabilities.
QList<Operation> generate(quint64 seed, int length, const Capabilities &capabilities)
{
    Generator generator(seed, capabilities);
    QList<Operation> operations;
    operations.reserve(length);
    // The switch's state at the start is the seed's choice too.
    Operation start;
    start.kind = OpKind::Switch;
    // The lowest bit decides this, and the Keystore backend takes the API level from the bits
    // above it. Seed 180 starts with the switch off at level 28 (90 % 5 is 0), and 2015 with it on
    // at level 30 (1007 % 5 is 2).
    start.switchTo = (seed & 1) != 0;
    operations.append(start);
    for (int i = 1; i < length; ++i)
        operations.append(generator.next());
    return operations;
}

// Keeps hostile names readable in one line of ASCII. The limit counts UTF-16 units, so a character
// outside the basic plane uses two of them and appears as two escapes.
QString printable(const QString &text, int limit)
{
    QString result;
    int shown = 0;
    for (const QChar c : text) {
        // Checked before a character is added, so a text of exactly the limit is shown whole and
        // without the count.
        if (shown == limit) {
            result += QStringLiteral("...(%1 chars)").arg(text.size());
            break;
        }
        const ushort code = c.unicode();
        if (code >= 0x20 && code < 0x7f && code != '\\' && code != '"')
            result += c;
        else
            result += QStringLiteral("\\u%1").arg(code, 4, 16, QLatin1Char('0'));
        ++shown;
    }
    return QLatin1Char('"') + result + QLatin1Char('"');
}

QString printable(const QByteArray &bytes, int limit)
{
    // Three bytes 01 02 ff with a limit of 2 give "3 B 0102...". The size is always the full one.
    const QByteArray shown = bytes.left(limit).toHex();
    return QStringLiteral("%1 B %2%3")
        .arg(bytes.size())
        .arg(QString::fromLatin1(shown), bytes.size() > limit ? QStringLiteral("...") : QString());
}

QString jobKindName(JobKind kind)
{
    switch (kind) {
    case JobKind::Write:
        return QStringLiteral("write");
    case JobKind::Read:
        return QStringLiteral("read");
    case JobKind::Delete:
        return QStringLiteral("delete");
    case JobKind::List:
        return QStringLiteral("list");
    case JobKind::DeleteAll:
        return QStringLiteral("delete-all");
    case JobKind::Contains:
        return QStringLiteral("contains");
    }
    return QString();
}

QString describe(const PromptScript &prompt)
{
    QString text;
    switch (prompt.answer) {
    case PromptAnswer::Unanswered:
        text = QStringLiteral("never");
        break;
    case PromptAnswer::Biometric:
        text = QStringLiteral("biometric");
        break;
    case PromptAnswer::DeviceCredential:
        text = QStringLiteral("device credential");
        break;
    case PromptAnswer::UserCancel:
        text = QStringLiteral("cancelled");
        break;
    case PromptAnswer::NegativeButton:
        text = QStringLiteral("negative button");
        break;
    case PromptAnswer::Error:
        text = QStringLiteral("error %1").arg(prompt.errorCode);
        break;
    }
    // Read together with the answer, for example "biometric after 2 failed attempts".
    if (prompt.failedAttempts)
        text += QStringLiteral(" after %1 failed attempts").arg(prompt.failedAttempts);
    return text;
}

// Calls itself for a nested or restarted job. Generated plans are at most two deep, so this ends.
QString describe(const JobPlan &job)
{
    QString text = jobKindName(job.kind) + QLatin1Char(' ') + printable(job.service)
        + (job.callersSettings ? QStringLiteral(" (caller's settings)") : QString());
    if (job.usesKey())
        text += QStringLiteral(" key ") + printable(job.key);
    if (job.kind == JobKind::Write) {
        text += job.binary ? QStringLiteral(" bytes ") : QStringLiteral(" text ");
        text += printable(job.data);
        if (job.protection)
            text += QLatin1Char(' ') + protectionName(job.protection, job.validity, job.authenticators);
    }
    if (job.prompt)
        text += QStringLiteral(", prompt answered: ") + describe(*job.prompt);
    if (!job.autoDelete)
        text += QStringLiteral(", no auto-delete");
    // Used only when the job has a stop phase. Without one, the manner of stopping has no meaning
    // and is not printed.
    const QString stopped = stopName(job.stopBy);
    switch (job.stopAt) {
    case StopPhase::None:
        break;
    case StopPhase::BeforeTurn:
        text += stopped + QStringLiteral(" before its turn");
        break;
    case StopPhase::AfterDelay:
        text += stopped + QStringLiteral(" after %1 ms").arg(job.delayMs);
        break;
    case StopPhase::WhileWaitingForLock:
        text += stopped + QStringLiteral(" while it waits for the settings lock");
        break;
    case StopPhase::BeforeApply:
        text += stopped + QStringLiteral(" once its work has returned");
        break;
    case StopPhase::WhilePromptShows:
        text += stopped + QStringLiteral(" while its prompt shows");
        break;
    }
    switch (job.slot) {
    case SlotAction::None:
        break;
    case SlotAction::Flip:
        text += QStringLiteral(", finished slot switches background execution %1")
                    .arg(job.flipTo ? QStringLiteral("on") : QStringLiteral("off"));
        break;
    case SlotAction::NestedLoop:
        text += QStringLiteral(", finished slot");
        // The state is mentioned only if the slot applies it, since it is drawn for every nested
        // loop.
        if (job.flipFirst)
            text += QStringLiteral(" switches background execution %1 and")
                        .arg(job.flipTo ? QStringLiteral("on") : QStringLiteral("off"));
        if (job.nested)
            text += QStringLiteral(" runs a nested loop for [") + describe(*job.nested) + QLatin1Char(']');
        else
            text += QStringLiteral(" runs a nested loop for %1 ms").arg(job.loopMs);
        break;
    // A restart must have its nested plan, which job() always sets. It is followed here without a
    // check.
    case SlotAction::Restart:
        text += QStringLiteral(", finished slot restarts it%1 as [")
                    .arg(job.waitInLoop ? QStringLiteral(" and waits in a nested loop") : QString())
            + describe(*job.nested) + QLatin1Char(']');
        break;
    }
    return text;
}

QString describe(const Operation &operation)
{
    switch (operation.kind) {
    case OpKind::Jobs: {
        QStringList jobs;
        for (const JobPlan &job : operation.jobs)
            jobs << describe(job);
        return (jobs.size() > 1 ? QStringLiteral("jobs: ") : QString()) + jobs.join(QStringLiteral(" + "));
    }
    case OpKind::Device:
        return QStringLiteral("device: ") + deviceChangeName(operation.device);
    case OpKind::Switch:
        return QStringLiteral("background execution %1")
            .arg(operation.switchTo ? QStringLiteral("on") : QStringLiteral("off"));
    case OpKind::Fault: {
        // Tested first, because a provider restart has neither a call number nor an operation name
        // to print. The job's text goes in last, so a percent sign from a key in it is not taken
        // for a place marker.
        if (operation.fault.restartsProvider())
            return QStringLiteral("provider restarted %1 ms before [%2]")
                .arg(operation.fault.restartLeadMs)
                .arg(describe(operation.jobs.first()));
        // A nonzero call number means the fault is tied to that call, and otherwise to the named
        // operation, the same distinction that the Keystore backend makes when it arms it.
        const QString fault = operation.fault.javaCall
            ? QStringLiteral("Java call %1 fails").arg(operation.fault.javaCall)
            : QStringLiteral("%1 throws (after %2, %3 times)")
                  .arg(operation.fault.operation)
                  .arg(operation.fault.skip)
                  .arg(operation.fault.times);
        // Both texts are filled in by one call, which does not scan the first for markers again
        // before it inserts the second. The race below does the same with its two jobs.
        return QStringLiteral("fault: %1 in [%2]").arg(fault, describe(operation.jobs.first()));
    }
    case OpKind::Peer:
        return QStringLiteral("second process: ") + describe(operation.jobs.first());
    case OpKind::Race:
        return QStringLiteral("race: second process [%1] against [%2]")
            .arg(describe(operation.jobs.at(0)), describe(operation.jobs.at(1)));
    case OpKind::PeerKilled:
        return QStringLiteral("second process killed %1 ms into [%2]")
            .arg(operation.killAfterMs)
            .arg(describe(operation.jobs.first()));
    }
    return QString();
}

} // namespace Model
