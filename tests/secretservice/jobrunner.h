// SPDX-License-Identifier: BSD-3-Clause
#ifndef JOBRUNNER_H
#define JOBRUNNER_H

#include "credvault.h"

#include <QSignalSpy>

#include <memory>
#include <optional>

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

// A job kind, for the tests that run each kind alike (a data table's column).
// A new kind is an enumerator here and a case in name() and make().
enum class Operation { Write, Read, Delete, List, DeleteAll, Contains };

// The kind's name in data tags.
inline const char *name(Operation operation)
{
    switch (operation) {
    case Operation::Write:
        return "write";
    case Operation::Read:
        return "read";
    case Operation::Delete:
        return "delete";
    case Operation::List:
        return "list";
    case Operation::DeleteAll:
        return "delete all";
    case Operation::Contains:
        return "contains";
    }
    Q_UNREACHABLE();
    return nullptr;
}

// A job of the kind, not started: a write stores text. The kinds that take
// no key, or no data, leave them out.
inline std::unique_ptr<Credvault::Job> make(Operation operation, const QString &service, const QString &key,
                                            const QByteArray &text = {})
{
    switch (operation) {
    case Operation::Write: {
        auto job = std::make_unique<Credvault::WritePasswordJob>(service);
        job->setKey(key);
        job->setTextData(QString::fromUtf8(text));
        return job;
    }
    case Operation::Read: {
        auto job = std::make_unique<Credvault::ReadPasswordJob>(service);
        job->setKey(key);
        return job;
    }
    case Operation::Delete: {
        auto job = std::make_unique<Credvault::DeletePasswordJob>(service);
        job->setKey(key);
        return job;
    }
    case Operation::List:
        return std::make_unique<Credvault::ListPasswordsJob>(service);
    case Operation::DeleteAll:
        return std::make_unique<Credvault::DeleteAllPasswordsJob>(service);
    case Operation::Contains: {
        auto job = std::make_unique<Credvault::ContainsPasswordJob>(service);
        job->setKey(key);
        return job;
    }
    }
    Q_UNREACHABLE();
    return nullptr;
}

// Runs a job that make() gave, as the kind that the caller knows it to be.
template<typename Kind>
std::unique_ptr<Kind> runAs(std::unique_ptr<Credvault::Job> job)
{
    run(*job);
    return std::unique_ptr<Kind>(static_cast<Kind *>(job.release()));
}

inline std::unique_ptr<Credvault::ReadPasswordJob> read(const QString &service, const QString &key)
{
    return runAs<Credvault::ReadPasswordJob>(make(Operation::Read, service, key));
}

inline std::unique_ptr<Credvault::DeletePasswordJob> remove(const QString &service, const QString &key)
{
    return runAs<Credvault::DeletePasswordJob>(make(Operation::Delete, service, key));
}

inline std::unique_ptr<Credvault::ListPasswordsJob> list(const QString &service)
{
    return runAs<Credvault::ListPasswordsJob>(make(Operation::List, service, {}));
}

inline std::unique_ptr<Credvault::DeleteAllPasswordsJob> removeAll(const QString &service)
{
    return runAs<Credvault::DeleteAllPasswordsJob>(make(Operation::DeleteAll, service, {}));
}

// What a finished job of any kind reported. A result is there only for the
// kinds that give it.
struct Outcome
{
    Credvault::Error error = notFinished;
    QString errorString;
    std::optional<QString> textData; // a read's
    std::optional<QStringList> keys; // a list's or a delete all's
    std::optional<bool> contains; // a presence check's
};

inline Outcome run(Operation operation, const QString &service, const QString &key,
                   const QByteArray &text = {})
{
    const auto job = make(operation, service, key, text);
    run(*job);
    Outcome outcome {job->error(), job->errorString(), {}, {}, {}};
    if (const auto *read = qobject_cast<const Credvault::ReadPasswordJob *>(job.get()))
        outcome.textData = read->textData();
    else if (const auto *list = qobject_cast<const Credvault::ListPasswordsJob *>(job.get()))
        outcome.keys = list->keys();
    else if (const auto *removeAll = qobject_cast<const Credvault::DeleteAllPasswordsJob *>(job.get()))
        outcome.keys = removeAll->keys();
    else if (const auto *presence = qobject_cast<const Credvault::ContainsPasswordJob *>(job.get()))
        outcome.contains = presence->contains();
    return outcome;
}

} // namespace JobRunner

#endif // JOBRUNNER_H
