// SPDX-License-Identifier: BSD-3-Clause
#ifndef TESTJOB_H
#define TESTJOB_H

#include "credvault.h"
#include "jobprivate.h"

#include <QStringList>

// A job whose run is under the test's control: it logs each start and then
// finishes at once, fails, or waits until the test finishes it.
class TestJobPrivate : public Credvault::JobPrivate
{
    Q_OBJECT

public:
    enum Outcome { Succeed, Fail, Wait };

    TestJobPrivate(const QString &service, Credvault::Job *q, QStringList *log)
        : JobPrivate(service, q)
        , log(log)
    { }

    void scheduledStart() override
    {
        ++runs;
        if (log)
            log->append(QStringLiteral("start ") + service + QLatin1Char(':') + key);
        if (outcome == Succeed)
            finish({});
        else if (outcome == Fail)
            finish({Credvault::OtherError, QStringLiteral("failed")});
    }

    QStringList *log;
    Outcome outcome = Succeed;
    int runs = 0;
};

class TestJob : public Credvault::Job
{
    Q_OBJECT

public:
    explicit TestJob(const QString &service, QStringList *log = nullptr, QObject *parent = nullptr)
        : Job(new TestJobPrivate(service, this, log), parent)
    { }

    TestJobPrivate *record() const { return static_cast<TestJobPrivate *>(d.get()); }
    // The test finishes a waiting run itself.
    using Job::emitFinished;
};

#endif // TESTJOB_H
