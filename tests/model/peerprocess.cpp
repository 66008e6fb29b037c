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

constexpr int jobLimitMilliseconds = 60000;

QString encode(const QString &text)
{
    // UTF-16 as it is: lone surrogates and NULs included.
    const QByteArray units(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    return QString::fromLatin1(units.toBase64());
}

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

QJsonObject encode(const JobPlan &job)
{
    return {
        {QStringLiteral("do"), QStringLiteral("job")},    {QStringLiteral("kind"), int(job.kind)},
        {QStringLiteral("callers"), job.callersSettings}, {QStringLiteral("service"), encode(job.service)},
        {QStringLiteral("key"), encode(job.key)},         {QStringLiteral("data"), encode(job.data)},
        {QStringLiteral("binary"), job.binary},           {QStringLiteral("protection"), job.protection},
        {QStringLiteral("validity"), job.validity}};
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
            {QStringLiteral("level"), observed.level}};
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
    return observed;
}

void answer(const QJsonObject &object)
{
    const QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

Observed runToTheEnd(const JobPlan &plan, QSettings *callersSettings)
{
    Job *job = makeJob(plan, callersSettings);
    QEventLoop loop;
    bool finished = false;
    QObject::connect(job, &Job::finished, &loop, [&finished, &loop] {
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(jobLimitMilliseconds, &loop, &QEventLoop::quit);
    job->start();
    loop.exec();
    Observed observed;
    if (finished) {
        observed = observe(job, plan.kind);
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
        const QJsonObject command = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
        const QString what = command.value(QStringLiteral("do")).toString();
        if (what == QLatin1String("job")) {
            answer(encode(runToTheEnd(decodeJob(command), &callersSettings)));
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

bool PeerProcess::start(QString *error)
{
    process.start(QCoreApplication::applicationFilePath(), arguments(root, apiLevel));
    if (!process.waitForStarted()) {
        *error = process.errorString();
        return false;
    }
    return true;
}

void PeerProcess::runJob(const JobPlan &job, std::function<void(const Observed &)> answered)
{
    send(encode(job),
         [answered = std::move(answered)](const QJsonObject &object) { answered(decodeObserved(object)); });
}

void PeerProcess::changeDevice(DeviceChange change)
{
    send({{QStringLiteral("do"), QStringLiteral("device")}, {QStringLiteral("change"), int(change)}},
         [](const QJsonObject &) {});
}

void PeerProcess::send(const QJsonObject &command, std::function<void(const QJsonObject &)> answered)
{
    waiting.append(std::move(answered));
    process.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
}

void PeerProcess::readAnswers()
{
    buffer += process.readAllStandardOutput();
    qsizetype end;
    while ((end = buffer.indexOf('\n')) >= 0) {
        const QByteArray line = buffer.left(end);
        buffer.remove(0, end + 1);
        if (waiting.isEmpty())
            continue;
        const auto answered = waiting.takeFirst();
        answered(QJsonDocument::fromJson(line).object());
    }
}

void PeerProcess::kill()
{
    process.kill();
    process.waitForFinished();
    waiting.clear();
}

bool PeerProcess::waitForAnswers(int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (!waiting.isEmpty()) {
        if (process.state() == QProcess::NotRunning || clock.hasExpired(milliseconds))
            return false;
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

} // namespace Model
