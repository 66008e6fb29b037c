// SPDX-License-Identifier: BSD-3-Clause
#include "credvault.h"
#include "jobrunner.h"

#include <QTest>

using namespace Credvault;
using JobRunner::Operation;

// The jobs with no Secret Service to talk to: the session bus's address points
// to a socket that nobody listens on.
class tst_SecretServiceUnreachable : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void notAvailable();
    void jobsFailWithAccessError_data();
    void jobsFailWithAccessError();
};

void tst_SecretServiceUnreachable::notAvailable()
{
    QVERIFY(!isAvailable());
}

void tst_SecretServiceUnreachable::jobsFailWithAccessError_data()
{
    QTest::addColumn<Operation>("operation");

    // Each operation becomes a data row named by JobRunner::name(), so a failure names its job.
    // The list is written out by hand: an operation left out of it is not tested here.
    for (const Operation operation :
         {Operation::Read, Operation::Write, Operation::Delete, Operation::List, Operation::DeleteAll})
        QTest::newRow(JobRunner::name(operation)) << operation;
}

void tst_SecretServiceUnreachable::jobsFailWithAccessError()
{
    QFETCH(Operation, operation);
    const QString service = QStringLiteral("unreachable");
    const QString key = QStringLiteral("key");

    const auto outcome = JobRunner::run(operation, service, key, "data");
    // The error must be AccessError for every row, reads and deletes included: a store that cannot
    // be reached must not pass for one without the entry. The message's wording is left open, only
    // that there is one.
    QCOMPARE(outcome.error, AccessError);
    QVERIFY(!outcome.errorString.isEmpty());
}

QTEST_GUILESS_MAIN(tst_SecretServiceUnreachable)
#include "tst_secretserviceunreachable.moc"
