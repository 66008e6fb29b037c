// SPDX-License-Identifier: BSD-3-Clause
#include "peerprocess.h"

#include "plannedjob.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QTimer>

#include <cstdio>
#include <iostream>
#include <string>

namespace Model {

using namespace Credvault;

namespace {

// Bounds one job in the second process. When it runs out, runToTheEnd() answers with an error
// instead of leaving the other side without an answer.
constexpr int jobLimitMilliseconds = 60000;

// Base64 keeps the JSON text plain ASCII, so code units that are not valid Unicode survive the
// trip. On a little-endian machine "A" is the bytes 41 00 and becomes "QQA=". The units go out in
// host byte order, which suits both ends because start() runs this same executable on the same
// machine.
QString encode(const QString &text)
{
    // UTF-16 as it is: lone surrogates and NULs included.
    const QByteArray units(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    return QString::fromLatin1(units.toBase64());
}

// Reverses encode(QString): two bytes make one UTF-16 unit, hence the halved size. A missing value
// decodes to an empty string.
QString decodeString(const QJsonValue &value)
{
    const QByteArray units = QByteArray::fromBase64(value.toString().toLatin1());
    return QString(reinterpret_cast<const QChar *>(units.constData()), units.size() / 2);
}

QString encode(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

QByteArray decodeBytes(const QJsonValue &value)
{
    return QByteArray::fromBase64(value.toString().toLatin1());
}

// Carries only what describes the job itself. The plan's stops, slot actions, nested job and
// prompt script are not sent, so the second process runs the job plainly to its end; a prompt's
// script goes ahead as a command of its own. Enums travel as their integer values. A field added
// here needs its counterpart in decodeJob().
QJsonObject encode(const JobPlan &job)
{
    return {{QStringLiteral("do"), QStringLiteral("job")},
            {QStringLiteral("kind"), int(job.kind)},
            {QStringLiteral("callers"), job.callersSettings},
            {QStringLiteral("service"), encode(job.service)},
            {QStringLiteral("key"), encode(job.key)},
            {QStringLiteral("data"), encode(job.data)},
            {QStringLiteral("binary"), job.binary},
            {QStringLiteral("protection"), job.protection},
            {QStringLiteral("validity"), job.validity},
            {QStringLiteral("authenticators"), job.authenticators}};
}

QJsonObject encode(const PromptScript &script)
{
    return {{QStringLiteral("do"), QStringLiteral("prompt")},
            {QStringLiteral("answer"), int(script.answer)},
            {QStringLiteral("failedAttempts"), script.failedAttempts},
            {QStringLiteral("errorCode"), script.errorCode}};
}

// The values are in the order in which PromptScript declares its fields, so reordering those would
// mix them up here.
PromptScript decodePromptScript(const QJsonObject &object)
{
    return {PromptAnswer(object.value(QStringLiteral("answer")).toInt()),
            object.value(QStringLiteral("failedAttempts")).toInt(),
            object.value(QStringLiteral("errorCode")).toInt()};
}

JobPlan decodeJob(const QJsonObject &object)
{
    JobPlan job;
    job.kind = JobKind(object.value(QStringLiteral("kind")).toInt());
    job.callersSettings = object.value(QStringLiteral("callers")).toBool();
    job.service = decodeString(object.value(QStringLiteral("service")));
    job.key = decodeString(object.value(QStringLiteral("key")));
    job.data = decodeBytes(object.value(QStringLiteral("data")));
    job.binary = object.value(QStringLiteral("binary")).toBool();
    job.protection = object.value(QStringLiteral("protection")).toInt();
    job.validity = object.value(QStringLiteral("validity")).toInt();
    job.authenticators = object.value(QStringLiteral("authenticators")).toInt();
    // runToTheEnd() still reads the job after finished() and deletes it itself, so the job must
    // not delete itself.
    job.autoDelete = false;
    return job;
}

QJsonObject encode(const Observed &observed)
{
    QJsonArray keys;
    for (const QString &key : observed.keys)
        keys.append(encode(key));
    return {{QStringLiteral("error"), int(observed.error)},
            {QStringLiteral("message"), encode(observed.message)},
            {QStringLiteral("data"), encode(observed.data)},
            {QStringLiteral("keys"), keys},
            {QStringLiteral("level"), observed.level},
            {QStringLiteral("prompts"), observed.prompts},
            {QStringLiteral("deletedAtPrompt"), observed.deletedAtPrompt}};
}

Observed decodeObserved(const QJsonObject &object)
{
    Observed observed;
    observed.error = Error(object.value(QStringLiteral("error")).toInt());
    observed.message = decodeString(object.value(QStringLiteral("message")));
    observed.data = decodeBytes(object.value(QStringLiteral("data")));
    const QJsonArray keys = object.value(QStringLiteral("keys")).toArray();
    for (const QJsonValue &key : keys)
        observed.keys.append(decodeString(key));
    observed.level = object.value(QStringLiteral("level")).toInt();
    // An answer without this field gives -1, which differs from a counted zero.
    observed.prompts = object.value(QStringLiteral("prompts")).toInt(-1);
    observed.deletedAtPrompt = object.value(QStringLiteral("deletedAtPrompt")).toBool();
    return observed;
}

// One answer is one line: compact JSON has no line breaks, so the newline added here is the only
// one. The flush is needed because stdout into a pipe is buffered, and the reader would otherwise
// wait for an answer still held here.
void answer(const QJsonObject &object)
{
    const QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

// A prompt that stays shown is dismissed by deleting its job: at once, or
// when it still shows after a second (PeerProcess::PromptStays).
Observed runToTheEnd(Backend &backend, const JobPlan &plan, QSettings *callersSettings,
                     PeerProcess::PromptStays stays)
{
    // The backend's list covers earlier jobs too, so the count for this job is the difference: 3
    // before and 4 after means one prompt.
    const qsizetype promptsBefore = backend.shownPrompts().size();
    Job *job = makeJob(plan, callersSettings);
    QEventLoop loop;
    bool finished = false;
    bool deletedAtPrompt = false;
    QObject::connect(job, &Job::finished, &loop, [&finished, &loop] {
        finished = true;
        loop.quit();
    });
    // Quits the loop without setting either flag, which is how a timeout is told from a finish or
    // a dismissed prompt below.
    QTimer::singleShot(jobLimitMilliseconds, &loop, &QEventLoop::quit);
    QElapsedTimer showing;
    QTimer watch;
    // With Never there is no polling, and a prompt that nobody answers holds the job until the
    // time limit.
    if (stays != PeerProcess::PromptStays::Never) {
        watch.start(5);
        QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
            if (!backend.promptShowing()) {
                // The second counts one unbroken showing: a prompt that goes away resets the
                // clock, and the next one starts from zero.
                showing.invalidate();
                return;
            }
            if (!showing.isValid())
                showing.start();
            if (stays == PeerProcess::PromptStays::Maybe && !showing.hasExpired(1000))
                return;
            deletedAtPrompt = true;
            loop.quit();
        });
    }
    job->start();
    loop.exec();
    Observed observed;
    // The job is deleted unfinished here, so there is no outcome to observe: only the flag and the
    // prompt count are filled in, and the rest keeps its defaults.
    if (deletedAtPrompt) {
        delete job;
        observed.deletedAtPrompt = true;
        observed.prompts = int(backend.shownPrompts().size() - promptsBefore);
        return observed;
    }
    if (finished) {
        // Must come before the delete below, since it reads the result from the job.
        observed = observe(job, plan.kind);
        observed.prompts = int(backend.shownPrompts().size() - promptsBefore);
    } else {
        observed.error = Error(-1);
        observed.message =
            QStringLiteral("the job did not finish within %1 s").arg(jobLimitMilliseconds / 1000);
    }
    delete job;
    return observed;
}

} // namespace

QStringList PeerProcess::arguments(const QString &root, int apiLevel)
{
    return {QStringLiteral("--peer"), root, QString::number(apiLevel)};
}

// Reads one command per line and answers each known one with exactly one line, in order, which is
// what readAnswers() relies on to match answers to callers. Returns 2 when the backend cannot be
// set up, and 0 at the end of input or at a command it does not know.
int PeerProcess::serve(Backend &backend, const QString &root, int apiLevel)
{
    QString error;
    if (!backend.setUpProcess(root, apiLevel, &error)) {
        std::fprintf(stderr, "second process: %s\n", qPrintable(error));
        return 2;
    }
    QSettings callersSettings(QDir(root).filePath(QStringLiteral("callers.ini")), QSettings::IniFormat);
    std::string line;
    // Nothing of the library runs between commands, so a blocking read is fine.
    while (std::getline(std::cin, line)) {
        // A line that is not a JSON object gives an empty one, whose missing "do" ends the loop.
        const QJsonObject command = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
        const QString what = command.value(QStringLiteral("do")).toString();
        if (what == QLatin1String("job")) {
            const auto stays = PromptStays(command.value(QStringLiteral("promptStays")).toInt());
            answer(encode(runToTheEnd(backend, decodeJob(command), &callersSettings, stays)));
        } else if (what == QLatin1String("prompt")) {
            backend.scriptPrompt(decodePromptScript(command));
            answer({{QStringLiteral("done"), true}});
        } else if (what == QLatin1String("device")) {
            backend.changeDevice(DeviceChange(command.value(QStringLiteral("change")).toInt()));
            answer({{QStringLiteral("done"), true}});
        } else {
            break;
        }
    }
    return 0;
}

PeerProcess::PeerProcess(const QString &root, int apiLevel)
    : root(root)
    , apiLevel(apiLevel)
{
    // Its warnings, and the JVM's, go where this process's go.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(&process, &QProcess::readyReadStandardOutput, this, &PeerProcess::readAnswers);
}

// Closing the write channel ends the input that serve() reads, so an idle process leaves by
// itself. One still busy after ten seconds, which a job may be given its longer limit, is killed.
PeerProcess::~PeerProcess()
{
    if (process.state() != QProcess::NotRunning) {
        process.closeWriteChannel();
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished();
        }
    }
}

// True means only that the process was launched. If serve() then fails to set up its backend, the
// process exits and waitForAnswers() returns false.
bool PeerProcess::start(QString *error)
{
    process.start(QCoreApplication::applicationFilePath(), arguments(root, apiLevel));
    if (!process.waitForStarted()) {
        *error = process.errorString();
        return false;
    }
    return true;
}

// Returns at once; the callback runs later from readAnswers(), when the event loop delivers the
// output.
void PeerProcess::runJob(const JobPlan &job, std::function<void(const Observed &)> answered,
                         PromptStays stays)
{
    QJsonObject command = encode(job);
    command.insert(QStringLiteral("promptStays"), int(stays));
    send(command,
         [answered = std::move(answered)](const QJsonObject &object) { answered(decodeObserved(object)); });
}

// The empty callback matters: serve() answers this command too, and without an entry in the queue
// that answer would go to the next job's callback.
void PeerProcess::scriptPrompt(const PromptScript &script)
{
    send(encode(script), [](const QJsonObject &) {});
}

void PeerProcess::changeDevice(DeviceChange change)
{
    send({{QStringLiteral("do"), QStringLiteral("device")}, {QStringLiteral("change"), int(change)}},
         [](const QJsonObject &) {});
}

void PeerProcess::send(const QJsonObject &command, std::function<void(const QJsonObject &)> answered)
{
    // Callbacks queue in the order of the commands, the only link between a command and its
    // answer.
    waiting.append(std::move(answered));
    process.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
}

void PeerProcess::readAnswers()
{
    // Output arrives in arbitrary pieces. Of one and a half lines, the whole line is handled now
    // and the half stays in the buffer until its newline comes.
    buffer += process.readAllStandardOutput();
    qsizetype end;
    while ((end = buffer.indexOf('\n')) >= 0) {
        const QByteArray line = buffer.left(end);
        buffer.remove(0, end + 1);
        if (waiting.isEmpty())
            continue;
        // The line and its callback are both taken out before the call, so a callback that sends
        // another command or runs an event loop finds the queue and buffer consistent.
        const auto answered = waiting.takeFirst();
        answered(QJsonDocument::fromJson(line).object());
    }
}

// Callbacks still queued once the process has gone are dropped without being called, so a later
// waitForAnswers() returns true at once.
void PeerProcess::kill()
{
    process.kill();
    process.waitForFinished();
    waiting.clear();
}

// True once no answer is outstanding, false when the process has ended or the time is up first.
bool PeerProcess::waitForAnswers(int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (!waiting.isEmpty()) {
        if (process.state() == QProcess::NotRunning || clock.hasExpired(milliseconds))
            return false;
        // Short turns of the event loop let readAnswers() run, and this process's own jobs go on
        // meanwhile, while the conditions above are checked again about every 5 ms.
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

} // namespace Model
