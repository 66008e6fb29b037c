// SPDX-License-Identifier: BSD-3-Clause
#ifndef JOBRUNNER_H
#define JOBRUNNER_H

#include "credvault.h"

#include <QSignalSpy>

#include <memory>

// Runs jobs to their end. A job that has not finished within the limit
// reports an error code of its own, which fails the test instead of hanging it.
namespace JobRunner {

constexpr int finishLimitMilliseconds = 30000;
constexpr auto notFinished = Credvault::Error(-1);

inline void run(Credvault::Job &job)
{
    // The callers read the job's error and data after the run and own the job themselves, on the
    // stack or in a unique_ptr. A job that deleted itself on finishing would be destroyed twice.
    job.setAutoDelete(false);
    QSignalSpy finished(&job, &Credvault::Job::finished);
    job.start();
    // The wait counts only an emission that arrives while it runs, so a job that finishes inside
    // start() is reported as not finished too. The size check turns away a job that emits twice.
    if (finished.wait(finishLimitMilliseconds) && finished.size() == 1)
        return;
    // This replaces whatever error the job set itself, also when it did finish but more than once.
    job.setError(notFinished);
    job.setErrorString(QStringLiteral("The job did not finish exactly once in time"));
}

inline std::unique_ptr<Credvault::WritePasswordJob> write(const QString &service, const QString &key,
                                                          const QByteArray &data, bool binary)
{
    auto job = std::make_unique<Credvault::WritePasswordJob>(service);
    job->setKey(key);
    // Bytes go through unchanged. Text is decoded first, so data has to be valid UTF-8 there to
    // come back the same.
    if (binary)
        job->setBinaryData(data);
    else
        job->setTextData(QString::fromUtf8(data));
    run(*job);
    return job;
}

inline std::unique_ptr<Credvault::ReadPasswordJob> read(const QString &service, const QString &key)
{
    auto job = std::make_unique<Credvault::ReadPasswordJob>(service);
    job->setKey(key);
    run(*job);
    return job;
}

inline std::unique_ptr<Credvault::DeletePasswordJob> remove(const QString &service, const QString &key)
{
    auto job = std::make_unique<Credvault::DeletePasswordJob>(service);
    job->setKey(key);
    run(*job);
    return job;
}

inline std::unique_ptr<Credvault::ListPasswordsJob> list(const QString &service)
{
    auto job = std::make_unique<Credvault::ListPasswordsJob>(service);
    run(*job);
    return job;
}

inline std::unique_ptr<Credvault::DeleteAllPasswordsJob> removeAll(const QString &service)
{
    auto job = std::make_unique<Credvault::DeleteAllPasswordsJob>(service);
    run(*job);
    return job;
}

} // namespace JobRunner

#endif // JOBRUNNER_H
