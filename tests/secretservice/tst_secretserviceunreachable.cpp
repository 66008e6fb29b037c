// SPDX-License-Identifier: BSD-3-Clause
#include "credvault.h"
#include "jobrunner.h"

#include <QTest>

using namespace Credvault;

// The jobs with no Secret Service to talk to: the session bus's address points
// to a socket that nobody listens on.
class tst_SecretServiceUnreachable : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void notAvailable();
    // Qt Test pairs this slot with the test of the same name by its _data suffix and runs that
    // test once per row.
    void jobsFailWithAccessError_data();
    void jobsFailWithAccessError();
};

void tst_SecretServiceUnreachable::notAvailable()
{
    QVERIFY(!isAvailable());
}

void tst_SecretServiceUnreachable::jobsFailWithAccessError_data()
{
    // The column's name and type must match the QFETCH in the test, or the fetch fails at run
    // time.
    QTest::addColumn<QString>("operation");

    QTest::newRow("read") << "read";
    QTest::newRow("write") << "write";
    QTest::newRow("delete") << "delete";
    QTest::newRow("list") << "list";
    QTest::newRow("delete all") << "delete all";
}

void tst_SecretServiceUnreachable::jobsFailWithAccessError()
{
    QFETCH(QString, operation);
    const QString service = QStringLiteral("unreachable");
    const QString key = QStringLiteral("key");

    std::unique_ptr<Job> job;
    // Only four names are compared: "delete all", and any row added without a branch of its own,
    // ends in removeAll().
    if (operation == QLatin1String("read"))
        job = JobRunner::read(service, key);
    else if (operation == QLatin1String("write"))
        job = JobRunner::write(service, key, "data", false);
    else if (operation == QLatin1String("delete"))
        job = JobRunner::remove(service, key);
    else if (operation == QLatin1String("list"))
        job = JobRunner::list(service);
    else
        job = JobRunner::removeAll(service);
    // Each operation must give this same code, so that a missing service is not mistaken for a
    // missing entry (EntryNotFound) or an empty list.
    QCOMPARE(job->error(), AccessError);
    QVERIFY(!job->errorString().isEmpty());
}

QTEST_GUILESS_MAIN(tst_SecretServiceUnreachable)
#include "tst_secretserviceunreachable.moc"
