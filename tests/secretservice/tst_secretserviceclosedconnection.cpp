// SPDX-License-Identifier: BSD-3-Clause
#include "credvault.h"
#include "jobrunner.h"

#include <QTest>

using namespace Credvault;

// Runs on a bus that takes messages of at most 1 MiB (with-keyring.sh with
// CREDVAULT_BUS_MAX_MESSAGE_SIZE): a larger secret, though within the
// backend's own limit, makes the bus drop the connection.
class tst_SecretServiceClosedConnection : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void laterJobsWorkAgain();
};

void tst_SecretServiceClosedConnection::initTestCase()
{
    QVERIFY2(qEnvironmentVariableIsSet("CREDVAULT_KEYRING_SESSION"),
             "run through with-keyring.sh, never against the user's own keyring");
    QVERIFY(qEnvironmentVariableIsSet("CREDVAULT_BUS_MAX_MESSAGE_SIZE"));
}

void tst_SecretServiceClosedConnection::laterJobsWorkAgain()
{
    const QString service = QStringLiteral("closed");
    const QString key = QStringLiteral("key");
    QCOMPARE(JobRunner::write(service, key, "before", false)->error(), NoError);

    // With the connection's exit-on-close on, GLib terminates the process here.
    const auto tooLarge = JobRunner::write(service, key, QByteArray(2 * 1024 * 1024, 'x'), true);
    QCOMPARE(tooLarge->error(), AccessError);
    qInfo() << tooLarge->errorString();

    const auto read = JobRunner::read(service, key);
    QCOMPARE(read->error(), NoError);
    QCOMPARE(read->textData(), QStringLiteral("before"));
    QCOMPARE(JobRunner::write(service, key, "after", false)->error(), NoError);
    QCOMPARE(JobRunner::read(service, key)->textData(), QStringLiteral("after"));
}

QTEST_GUILESS_MAIN(tst_SecretServiceClosedConnection)
#include "tst_secretserviceclosedconnection.moc"
