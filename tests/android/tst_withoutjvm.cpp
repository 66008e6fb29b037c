// SPDX-License-Identifier: BSD-3-Clause
// Runs with a JAVA_TOOL_OPTIONS that the JVM refuses, so that the host JVM
// cannot start: every job must still finish once, with its error.

#include "backendfixture.h"

#include "javabytearray.h"
#include "keystore.h"
#include "object.h"

#include <QFile>

using namespace Credvault;

// Runs write, read and delete jobs in a process that has no JVM and checks that each one finishes
// once, with the expected error and an untouched settings file. initTestCase runs first and fails
// the whole run if a JVM did start, since the expected errors would then mean nothing. The last
// test calls the Java bridge directly and expects invalid objects from it, not a crash.
class tst_WithoutJvm : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void jobFinishesWithItsError_data();
    void jobFinishesWithItsError();
    void bridgeReportsFailure();

private:
    BackendFixture fixture;
};

void tst_WithoutJvm::initTestCase()
{
    QVERIFY2(QJniEnvironment::javaVM() == nullptr, "the JVM started; the test needs it not to");
    QVERIFY(!HostPlatform::lastJvmError().isEmpty());
}

void tst_WithoutJvm::jobFinishesWithItsError_data()
{
    QTest::addColumn<QString>("job");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("message");

    const QString noKeyStore = QStringLiteral("Could not open keystore");
    QTest::newRow("write new") << "write" << false << int(AccessError) << noKeyStore;
    QTest::newRow("write over stored") << "write" << true << int(AccessError) << noKeyStore;
    QTest::newRow("read stored") << "read" << true << int(AccessError) << noKeyStore;
    // Expects EntryNotFound although the keystore cannot be opened here either: the settings have
    // to be looked up before the keystore, or this row would give AccessError.
    QTest::newRow("read missing") << "read" << false << int(EntryNotFound)
                                  << QStringLiteral("Entry not found");
    QTest::newRow("delete stored") << "delete" << true << int(AccessError) << noKeyStore;
}

void tst_WithoutJvm::jobFinishesWithItsError()
{
    QFETCH(QString, job);
    QFETCH(bool, stored);
    QFETCH(int, error);
    QFETCH(QString, message);

    fixture.reset(QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')));
    if (stored) {
        fixture.settings->setValue(QStringLiteral("key/type"), QStringLiteral("binary"));
        fixture.settings->setValue(QStringLiteral("key/data"), QByteArray(300, 'r'));
        // Without the sync, the two values could still be in memory only, and the snapshot below
        // would miss them.
        fixture.settings->sync();
    }
    QFile file(fixture.settings->fileName());
    const QByteArray before = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    // The same QFile is opened again after the job, and open() fails on a file that is already
    // open.
    file.close();

    Outcome outcome;
    if (job == QLatin1String("write"))
        outcome = fixture.write(QStringLiteral("service"), QStringLiteral("key"), "secret");
    else if (job == QLatin1String("read"))
        outcome = fixture.read(QStringLiteral("service"), QStringLiteral("key"));
    else
        outcome = fixture.remove(QStringLiteral("service"), QStringLiteral("key"));

    QCOMPARE(outcome.finishedCount, 1);
    QCOMPARE(int(outcome.error), error);
    QCOMPARE(outcome.message, message);
    // A settings file that does not exist reads as empty both times, so the comparison also
    // catches a job that creates one with content.
    const QByteArray after = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    QCOMPARE(after, before);
}

void tst_WithoutJvm::bridgeReportsFailure()
{
    QVERIFY(!java::security::KeyStore::getInstance(QStringLiteral("AndroidKeyStore")).isValid());
    QVERIFY(!toJavaByteArray(QByteArrayLiteral("bytes")).isValid());
    QVERIFY(!java::lang::Object::handleExceptions());
}

QTEST_GUILESS_MAIN(tst_WithoutJvm)
#include "tst_withoutjvm.moc"
