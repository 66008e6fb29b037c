// SPDX-License-Identifier: BSD-3-Clause
//
// A model-based test: random sequences of operations, drawn from a seed, run
// against the library and checked, outcome by outcome, against a reference
// model of the store. The operations cross what each has tests of its own:
// every job kind with hostile names, jobs deleted at every phase, nested event
// loops, restarts and switch flips in finished() slots, a second process on
// the same store, and, on the host platform, faults at Java calls, changes
// of the device, and entries for every use, whose reads show a prompt that the
// device's scripted user answers (or leaves, until the job is deleted). At the
// end a fresh process reads every entry back.
//
// Each sequence runs in a process of its own (so that a crash is a finding,
// not the end of the test), in a scratch directory or a keyring of its own.
// A failing sequence is cut down, by replaying subsequences, to the shortest
// one that still fails the same way, and printed with its seed.
//
// Environment:
//   CREDVAULT_MODEL_SEED=<n>            run this seed instead of the fixed ones
//   CREDVAULT_MODEL_RUNS=<n>            ... and the n - 1 seeds after it
//   CREDVAULT_MODEL_LENGTH=<n>          operations per sequence
//   CREDVAULT_MODEL_ONLY=<i,j,...>      replay only these operations of the sequence
//   CREDVAULT_MODEL_REDUCE_SECONDS=<n>  time for cutting down a failure (120; 0: none)
//
// `tst_model_<backend> --survey <seed> <length>` prints what a seed's sequence
// crosses, told by the model alone, without running it: the fixed seeds were
// picked with it.

#include "backend.h"
#include "operation.h"
#include "peerprocess.h"
#include "sequencerunner.h"
#include "storemodel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

using namespace Model;

namespace {

constexpr int defaultLength = 200;
constexpr int sequenceLimitMilliseconds = 300000;

QString indicesText(const QList<int> &indices)
{
    QStringList numbers;
    for (const int index : indices)
        numbers << QString::number(index);
    return numbers.join(QLatin1Char(','));
}

QList<int> allIndices(int length)
{
    QList<int> indices;
    for (int i = 0; i < length; ++i)
        indices << i;
    return indices;
}

// Ends the process when an operation blocks its thread for longer than the
// runner's own checks allow, with the threads' stacks where gdb is at hand.
class Watchdog
{
public:
    Watchdog()
        : thread([this] { watch(); })
    { }
    ~Watchdog()
    {
        stopped = true;
        thread.join();
    }

private:
    void watch()
    {
        int lastOperation = -1;
        QElapsedTimer since;
        since.start();
        while (!stopped) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            const int operation = SequenceRunner::operationInProgress();
            if (operation != lastOperation) {
                lastOperation = operation;
                since.restart();
            } else if (since.hasExpired(hangMilliseconds)) {
                std::printf("MODEL-FAIL %d\nMODEL-SIGNATURE the operation blocked its thread\n", operation);
                std::fflush(stdout);
                QProcess::execute(QStringLiteral("gdb"),
                                  {QStringLiteral("-p"), QString::number(QCoreApplication::applicationPid()),
                                   QStringLiteral("-batch"), QStringLiteral("-ex"),
                                   QStringLiteral("thread apply all bt")});
                std::abort();
            }
        }
    }

    static constexpr qint64 hangMilliseconds = 150000;
    std::atomic<bool> stopped {false};
    std::thread thread;
};

// One sequence, in this process: the side of the test that runs jobs.
int runSequence(quint64 seed, int length, const QList<int> &indices)
{
    const Watchdog watchdog;
    std::unique_ptr<Backend> backend = makeBackend();
    QTemporaryDir root;
    QString error;
    const int apiLevel = backend->apiLevel(seed);
    if (!root.isValid() || !backend->setUpProcess(root.path(), apiLevel, &error)) {
        std::printf("MODEL-BROKEN cannot set up: %s\n", qPrintable(error));
        return 2;
    }
    const QList<Operation> operations = generate(seed, length, backend->capabilities());
    QElapsedTimer clock;
    clock.start();
    bool passed = false;
    int failedOperation = -1;
    Mismatch failure;
    QMap<QString, int> coverage;
    {
        SequenceRunner runner(*backend, root.path(), apiLevel);
        passed = runner.run(operations, indices) && runner.verify(length);
        failedOperation = runner.failedOperation;
        failure = runner.failure;
        coverage = runner.coverage();
    }
    for (auto crossing = coverage.cbegin(); crossing != coverage.cend(); ++crossing)
        std::printf("MODEL-COVERAGE %d %s\n", crossing.value(), qPrintable(crossing.key()));
    if (passed) {
        std::printf("MODEL-PASS %lld\n", clock.elapsed());
    } else {
        std::printf("MODEL-FAIL %d\nMODEL-SIGNATURE %s\n", failedOperation, qPrintable(failure.signature));
        for (const QString &line : failure.detail.split(QLatin1Char('\n')))
            std::printf("MODEL-DETAIL %s\n", qPrintable(line));
    }
    std::fflush(stdout);
    return passed ? 0 : 1;
}

// What a sequence covers, told by the model alone where every run goes as it
// should: for picking seeds.
void simulate(StoreModel &model, const JobPlan &plan, bool faulted, bool &background)
{
    const auto count = [&model](const QString &crossing) {
        ++model.coverage[crossing];
    };
    if (plan.stopAt != StopPhase::None) {
        const QString stopped =
            plan.stopBy == StopBy::Cancelling ? QStringLiteral("cancelled") : QStringLiteral("deleted");
        count(QStringLiteral("%1 jobs %2 (%3)").arg(jobKindName(plan.kind), stopped).arg(int(plan.stopAt)));
        if (background)
            count(QStringLiteral("%1 jobs %2 with background execution on")
                      .arg(jobKindName(plan.kind), stopped));
    }
    if (plan.stopAt != StopPhase::None && plan.stopBy != StopBy::Cancelling) {
        model.deletedRun(plan);
        return;
    }
    RunContext context;
    context.faulted = faulted;
    // A cancelled run is told as one that reported Cancelled, and its slot acts.
    if (plan.stopAt != StopPhase::None)
        model.cancelledRun(plan);
    else
        model.check(plan, model.predict(plan, context), context);
    switch (plan.slot) {
    case SlotAction::None:
        break;
    case SlotAction::Flip:
        background = plan.flipTo;
        break;
    case SlotAction::NestedLoop:
        if (plan.flipFirst)
            background = plan.flipTo;
        if (plan.nested) {
            count(QStringLiteral("nested loops with a job, background execution %1")
                      .arg(background ? QStringLiteral("on") : QStringLiteral("off")));
            simulate(model, *plan.nested, false, background);
        }
        break;
    case SlotAction::Restart:
        count(QStringLiteral("restarts%1").arg(plan.waitInLoop ? QStringLiteral(", waited for") : QString()));
        simulate(model, *plan.nested, false, background);
        break;
    }
}

int survey(quint64 seed, int length)
{
    const std::unique_ptr<Backend> backend = makeBackend();
    StoreModel model(*backend);
    bool background = false;
    bool firstJob = true;
    for (const Operation &operation : generate(seed, length, backend->capabilities())) {
        if (operation.kind == OpKind::Jobs) {
            const QList<JobPlan> &jobs = operation.jobs;
            if (firstJob && jobs.first().stopAt == StopPhase::AfterDelay
                && jobs.first().stopBy == StopBy::Deleting && jobs.first().delayMs <= 2)
                ++model.coverage[QStringLiteral("the first job deleted within 2 ms")];
            for (qsizetype i = 0; i < jobs.size(); ++i) {
                for (qsizetype j = i + 1; j < jobs.size(); ++j) {
                    if (jobs.at(i).stopAt == StopPhase::AfterDelay && jobs.at(i).stopBy == StopBy::Deleting
                        && jobs.at(j).slot == SlotAction::NestedLoop)
                        ++model.coverage[QStringLiteral(
                            "a job deleted after a delay, a later one's nested loop")];
                    if (jobs.at(i).slot == SlotAction::Restart && jobs.at(i).waitInLoop
                        && jobs.at(j).slot == SlotAction::Restart)
                        ++model.coverage[QStringLiteral("a restart waited for, a later one restarting")];
                }
            }
        }
        if (operation.kind != OpKind::Switch && operation.kind != OpKind::Device)
            firstJob = false;
        switch (operation.kind) {
        case OpKind::Jobs:
        case OpKind::Peer:
        case OpKind::Race:
            for (const JobPlan &plan : operation.jobs)
                simulate(model, plan, false, background);
            break;
        case OpKind::Fault:
            ++model.coverage[QStringLiteral("faults ")
                             + (operation.fault.javaCall ? QStringLiteral("at Java calls")
                                                         : operation.fault.operation)];
            simulate(model, operation.jobs.first(), true, background);
            break;
        case OpKind::PeerKilled:
            ++model.coverage[QStringLiteral("second process killed during a job")];
            model.deletedRun(operation.jobs.first());
            break;
        case OpKind::Device:
            model.device.change(operation.device);
            break;
        case OpKind::Switch:
            background = operation.switchTo;
            break;
        }
    }
    std::printf("seed %llu, API level %d\n", seed, backend->apiLevel(seed));
    for (auto crossing = model.coverage.cbegin(); crossing != model.coverage.cend(); ++crossing)
        std::printf("  %d %s\n", crossing.value(), qPrintable(crossing.key()));
    return 0;
}

// What a sequence's process reported.
struct Outcome
{
    bool passed = false;
    int operation = -1;
    QString signature;
    QString detail;
    QByteArray errorOutput;
    QStringList coverage;
    qint64 milliseconds = 0;
};

Outcome runInProcess(quint64 seed, int length, const QList<int> &indices)
{
    const std::unique_ptr<Backend> backend = makeBackend();
    QStringList command = backend->sequenceLauncher();
    command << QCoreApplication::applicationFilePath() << QStringLiteral("--sequence")
            << QString::number(seed) << QString::number(length)
            << (indices == allIndices(length) ? QStringLiteral("all") : indicesText(indices));
    QProcess process;
    process.setProcessEnvironment(backend->sequenceEnvironment());
    QElapsedTimer clock;
    clock.start();
    process.start(command.takeFirst(), command);
    Outcome outcome;
    if (!process.waitForFinished(sequenceLimitMilliseconds)) {
        process.kill();
        process.waitForFinished();
        outcome.signature = QStringLiteral("the sequence hung");
    }
    outcome.milliseconds = clock.elapsed();
    outcome.errorOutput = process.readAllStandardError();
    const QList<QByteArray> lines = process.readAllStandardOutput().split('\n');
    QStringList detail;
    bool reported = false;
    for (const QByteArray &line : lines) {
        const QString text = QString::fromUtf8(line);
        if (text.startsWith(QLatin1String("MODEL-PASS"))) {
            outcome.passed = true;
            reported = true;
        } else if (text.startsWith(QLatin1String("MODEL-COVERAGE "))) {
            outcome.coverage << text.mid(15);
        } else if (text.startsWith(QLatin1String("MODEL-AT "))) {
            outcome.operation = text.mid(9).toInt();
        } else if (text.startsWith(QLatin1String("MODEL-FAIL "))) {
            outcome.operation = text.mid(11).toInt();
            reported = true;
        } else if (text.startsWith(QLatin1String("MODEL-SIGNATURE "))) {
            outcome.signature = text.mid(16);
        } else if (text.startsWith(QLatin1String("MODEL-DETAIL "))) {
            detail << text.mid(13);
        } else if (text.startsWith(QLatin1String("MODEL-BROKEN "))) {
            outcome.signature = text.mid(13);
            reported = true;
        }
    }
    outcome.detail = detail.join(QLatin1Char('\n'));
    if (!reported && outcome.signature.isEmpty()) {
        outcome.signature = process.exitStatus() == QProcess::CrashExit
            ? QStringLiteral("the sequence's process crashed")
            : QStringLiteral("the sequence's process ended with %1 and no result").arg(process.exitCode());
    }
    // The JVM's checks of this library's JNI calls, in that process and its second one.
    static const QRegularExpression jniWarning(QStringLiteral(
        "WARNING in native method|FATAL ERROR in native method|JNI local refs: [0-9]+, exceeds capacity"));
    if (outcome.passed && jniWarning.match(QString::fromUtf8(outcome.errorOutput)).hasMatch()) {
        outcome.passed = false;
        outcome.signature = QStringLiteral("a JNI warning");
    }
    return outcome;
}

// Cuts a failing sequence down (delta debugging over its operations) to one
// that fails the same way, within the time given.
QList<int> reduce(quint64 seed, int length, QList<int> indices, const Outcome &failure, qint64 milliseconds,
                  Outcome *reducedFailure, int *replays)
{
    QElapsedTimer clock;
    clock.start();
    // What comes after the failing operation plays no part.
    if (failure.operation >= 0 && failure.operation < length)
        indices.erase(std::remove_if(indices.begin(), indices.end(),
                                     [&failure](int index) { return index > failure.operation; }),
                      indices.end());
    *reducedFailure = failure;
    const auto failsTheSameWay = [&](const QList<int> &candidate) {
        ++*replays;
        const Outcome outcome = runInProcess(seed, length, candidate);
        if (outcome.passed || outcome.signature != failure.signature)
            return false;
        *reducedFailure = outcome;
        return true;
    };
    // Most failures need only a few operations before them: try the last
    // one, two, four ... first.
    for (qsizetype last = 1; last < indices.size() && !clock.hasExpired(milliseconds); last *= 2) {
        const QList<int> tail = indices.mid(indices.size() - last);
        if (failsTheSameWay(tail)) {
            indices = tail;
            break;
        }
    }
    int parts = 2;
    while (indices.size() >= 2 && !clock.hasExpired(milliseconds)) {
        const qsizetype chunk = (indices.size() + parts - 1) / parts;
        bool cut = false;
        for (qsizetype start = 0; start < indices.size() && !clock.hasExpired(milliseconds); start += chunk) {
            QList<int> rest = indices.mid(0, start) + indices.mid(start + chunk);
            if (rest.isEmpty())
                continue;
            if (failsTheSameWay(rest)) {
                indices = rest;
                parts = std::max(parts - 1, 2);
                cut = true;
                break;
            }
        }
        if (!cut) {
            if (parts >= indices.size())
                break;
            parts = std::min(int(indices.size()), parts * 2);
        }
    }
    return indices;
}

QList<int> parseIndices(const QString &text)
{
    QList<int> indices;
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
        indices << part.toInt();
    return indices;
}

} // namespace

class tst_Model : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sequences_data();
    void sequences();
};

void tst_Model::sequences_data()
{
    QTest::addColumn<quint64>("seed");
    QTest::addColumn<int>("length");
    const int length = qEnvironmentVariableIntValue("CREDVAULT_MODEL_LENGTH");
    if (qEnvironmentVariableIsSet("CREDVAULT_MODEL_SEED")) {
        const quint64 seed = qEnvironmentVariable("CREDVAULT_MODEL_SEED").toULongLong();
        const int runs = std::max(1, qEnvironmentVariableIntValue("CREDVAULT_MODEL_RUNS"));
        for (int run = 0; run < runs; ++run)
            QTest::addRow("seed %llu", seed + run) << seed + run << (length > 0 ? length : defaultLength);
        return;
    }
    for (const quint64 seed : makeBackend()->fixedSeeds())
        QTest::addRow("seed %llu", seed) << seed << (length > 0 ? length : defaultLength);
}

void tst_Model::sequences()
{
    QFETCH(quint64, seed);
    QFETCH(int, length);
    const std::unique_ptr<Backend> backend = makeBackend();
    const bool only = qEnvironmentVariableIsSet("CREDVAULT_MODEL_ONLY");
    const QList<int> indices =
        only ? parseIndices(qEnvironmentVariable("CREDVAULT_MODEL_ONLY")) : allIndices(length);

    const Outcome outcome = runInProcess(seed, length, indices);
    if (outcome.passed) {
        qInfo("%s, seed %llu: %lld operations passed in %lld ms (device API level %d); covered:\n  %s",
              qPrintable(backend->name()), seed, qint64(indices.size()), outcome.milliseconds,
              backend->apiLevel(seed), qPrintable(outcome.coverage.join(QStringLiteral("\n  "))));
        return;
    }

    const QList<Operation> operations = generate(seed, length, backend->capabilities());
    const auto where = [length](int operation) {
        return operation >= length ? QStringLiteral("reading back in a fresh process")
                                   : QStringLiteral("operation %1").arg(operation);
    };
    QString report = QStringLiteral("%1, seed %2, %3 operations (device API level %4): %5 at %6\n%7\n")
                         .arg(backend->name())
                         .arg(seed)
                         .arg(length)
                         .arg(backend->apiLevel(seed))
                         .arg(outcome.signature, where(outcome.operation), outcome.detail);
    const int seconds = qEnvironmentVariableIsSet("CREDVAULT_MODEL_REDUCE_SECONDS")
        ? qEnvironmentVariableIntValue("CREDVAULT_MODEL_REDUCE_SECONDS")
        : 120;
    QList<int> reduced = indices;
    Outcome reducedFailure = outcome;
    int replays = 0;
    if (!only && seconds > 0)
        reduced = reduce(seed, length, indices, outcome, qint64(seconds) * 1000, &reducedFailure, &replays);
    report += QStringLiteral("\nCut down in %1 replays to %2 operations:\n").arg(replays).arg(reduced.size());
    for (const int index : std::as_const(reduced))
        report += QStringLiteral("  %1: %2\n").arg(index).arg(describe(operations.at(index)));
    report +=
        QStringLiteral("which fail at %1:\n%2\n").arg(where(reducedFailure.operation), reducedFailure.detail);
    report +=
        QStringLiteral("Replay: CREDVAULT_MODEL_SEED=%1 CREDVAULT_MODEL_LENGTH=%2 CREDVAULT_MODEL_ONLY=%3\n")
            .arg(seed)
            .arg(length)
            .arg(indicesText(reduced));
    const QByteArray errors = reducedFailure.errorOutput.right(4000);
    if (!errors.isEmpty())
        report += QStringLiteral("Its error output ends with:\n") + QString::fromUtf8(errors);
    QFAIL(qPrintable(report));
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.value(1) == QLatin1String("--peer")) {
        const std::unique_ptr<Backend> backend = makeBackend();
        return PeerProcess::serve(*backend, arguments.value(2), arguments.value(3).toInt());
    }
    if (arguments.value(1) == QLatin1String("--survey"))
        return survey(arguments.value(2).toULongLong(), arguments.value(3).toInt());
    if (arguments.value(1) == QLatin1String("--sequence")) {
        const quint64 seed = arguments.value(2).toULongLong();
        const int length = arguments.value(3).toInt();
        const QList<int> indices = arguments.value(4) == QLatin1String("all")
            ? allIndices(length)
            : parseIndices(arguments.value(4));
        // Jobs run from the application's event loop, as in an application.
        int result = 2;
        QTimer::singleShot(0, &app, [&] {
            result = runSequence(seed, length, indices);
            QCoreApplication::exit(result);
        });
        app.exec();
        return result;
    }
    // The test limits each sequence and each reduction itself; Qt Test's
    // watchdog would count all seeds of a run together.
    if (!qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT", QByteArray::number(24 * 3600 * 1000));
    tst_Model test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_model.moc"
