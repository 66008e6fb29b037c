// SPDX-License-Identifier: BSD-3-Clause
#include "backendfixture.h"

// Makes each Java call of a job fail in turn, the first, the second, ... until
// the job runs through, and checks every run: one finished signal, a message of
// the job's own, no Java exception left behind, nothing stored changed by a
// failure, and the entry still readable.

using namespace Credvault;

namespace {

// PerUseRead: a read of an entry whose key needs authentication for every use,
// with a prompt that the user answers with a biometric.
enum class JobKind { Write, Read, Delete, PerUseRead };

const QString service = QStringLiteral("sweep");
const QString key = QStringLiteral("entry");
const QString alias = QStringLiteral("sweep/entry");
const QByteArray earlierData("the earlier secret");
const QByteArray newData("the new secret");

// A failure that a job may report: the code and the message, where a message
// ending in "%1" stands for its text up to there followed by a Java exception's.
struct Failure
{
    Error code;
    const char *message;
};

QList<Failure> failureTable(JobKind job, bool olderLayout)
{
    switch (job) {
    case JobKind::Write:
        return {{AccessError, "Could not open keystore"},
                {OtherError, "Could not create private key generator"},
                {OtherError, "Could not generate new private key"},
                {AccessError, "Could not retrieve private key from keystore"},
                {OtherError, "Could not generate AES key"},
                {OtherError, "Could not generate IV"},
                {OtherError, "Could not create AES encryption cipher"},
                {OtherError, "Could not encrypt data: %1"},
                {OtherError, "Could not create RSA encryption cipher"},
                {OtherError, "Could not encrypt AES key: %1"}};
    case JobKind::Read:
        if (olderLayout)
            return {{AccessError, "Could not open keystore"},
                    {AccessError, "Could not retrieve private key from keystore"},
                    {OtherError, "Could not create decryption cipher"},
                    {OtherError, "Could not decrypt data: %1"}};
        return {{AccessError, "Could not open keystore"},
                {AccessError, "Could not retrieve private key from keystore"},
                {OtherError, "Could not create RSA decryption cipher"},
                {OtherError, "Could not decrypt AES key: %1"},
                {OtherError, "Could not create AES decryption cipher"},
                {OtherError, "Could not decrypt data: %1"}};
    case JobKind::Delete:
        return {{AccessError, "Could not open keystore"},
                {OtherError, "Could not remove private key from keystore"}};
    case JobKind::PerUseRead:
        return {{AccessError, "Could not open keystore"},
                {AccessError, "Could not retrieve private key from keystore"},
                {OtherError, "Could not create RSA decryption cipher"},
                {OtherError, "Could not show the authentication prompt: %1"},
                {OtherError, "The authentication failed: %1"},
                {OtherError, "Could not decrypt AES key: %1"},
                {OtherError, "Could not create AES decryption cipher"},
                {OtherError, "Could not decrypt data: %1"}};
    }
    return {};
}

bool inTable(const QList<Failure> &table, const Outcome &outcome, bool textMayBeEmpty)
{
    for (const Failure &failure : table) {
        if (failure.code != outcome.error)
            continue;
        const QString message = QString::fromLatin1(failure.message);
        if (message.endsWith(QLatin1String("%1"))) {
            const QString prefix = message.chopped(2);
            if (outcome.message.startsWith(prefix)
                && (textMayBeEmpty || outcome.message.size() > prefix.size()))
                return true;
        } else if (outcome.message == message) {
            return true;
        }
    }
    return false;
}

QMap<QString, QVariant> contents(QSettings &settings)
{
    QMap<QString, QVariant> values;
    const QStringList keys = settings.allKeys();
    for (const QString &name : keys)
        values.insert(name, settings.value(name));
    return values;
}

QString describe(const Outcome &outcome)
{
    if (outcome.error == NoError)
        return QStringLiteral("no error");
    return QStringLiteral("%1 \"%2\"").arg(int(outcome.error)).arg(outcome.message);
}

} // namespace

Q_DECLARE_METATYPE(JobKind)

class tst_FaultSweep : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void cleanupTestCase();
    void sweep_data();
    void sweep();
    void failedAliasLookup_data();
    void failedAliasLookup();

private:
    void prepare(bool existing, bool olderLayout, bool perUse);
    Outcome runJob(JobKind job, QByteArray *readData);

    BackendFixture fixture;
};

void tst_FaultSweep::cleanup()
{
    HostPlatform::failJavaCall(0);
    HostPlatform::setJavaCallCounting(false);
}

void tst_FaultSweep::cleanupTestCase()
{
    FaultyProvider::uninstall();
}

void tst_FaultSweep::prepare(bool existing, bool olderLayout, bool perUse)
{
    fixture.reset(QStringLiteral("sweep"));
    // No answer scripted for a prompt that a failed run did not show is left over.
    HostPlatform::resetDevice();
    if (!existing)
        return;
    if (perUse) {
        WritePasswordJob write(service);
        write.setKey(key);
        write.setTextData(QString::fromLatin1(earlierData));
        write.setSettings(fixture.settings.get());
        write.setKeyProtection(RequireUserAuthentication);
        write.setUserAuthenticationValidity(0);
        QCOMPARE(run(write).error, NoError);
        // Scripted here, as the calls that script it must not count.
        HostPlatform::answerNextPrompt(HostPlatform::PromptAnswer::Biometric);
        return;
    }
    QCOMPARE(fixture.write(service, key, earlierData, JobPrivate::Text).error, NoError);
    if (olderLayout) {
        const QByteArray record = olderLayoutRecord(alias, earlierData);
        QVERIFY(!record.isEmpty());
        fixture.settings->setValue(key + QStringLiteral("/data"), record);
        fixture.settings->sync();
    }
}

Outcome tst_FaultSweep::runJob(JobKind job, QByteArray *readData)
{
    switch (job) {
    case JobKind::Write:
        return fixture.write(service, key, newData, JobPrivate::Text);
    case JobKind::Read:
        return fixture.read(service, key, readData);
    case JobKind::PerUseRead:
        return fixture.read(service, key, readData);
    case JobKind::Delete:
        return fixture.remove(service, key);
    }
    return {};
}

void tst_FaultSweep::sweep_data()
{
    QTest::addColumn<JobKind>("job");
    QTest::addColumn<bool>("existing");
    QTest::addColumn<bool>("olderLayout");

    QTest::newRow("write, new entry") << JobKind::Write << false << false;
    QTest::newRow("write, existing entry") << JobKind::Write << true << false;
    QTest::newRow("read, current layout") << JobKind::Read << true << false;
    QTest::newRow("read, older layout") << JobKind::Read << true << true;
    QTest::newRow("read, missing entry") << JobKind::Read << false << false;
    QTest::newRow("delete, existing entry") << JobKind::Delete << true << false;
    QTest::newRow("delete, missing entry") << JobKind::Delete << false << false;
    QTest::newRow("read, every use") << JobKind::PerUseRead << true << false;
}

void tst_FaultSweep::sweep()
{
    QFETCH(JobKind, job);
    QFETCH(bool, existing);
    QFETCH(bool, olderLayout);
    const QList<Failure> table = failureTable(job, olderLayout);

    // The undisturbed run, twice: its Java calls are the ones to fail, and
    // their number must not depend on what ran before.
    Outcome expected;
    quint64 calls = 0;
    // The first prompt of the process registers the library's native methods: one round more.
    const int rounds = job == JobKind::PerUseRead ? 3 : 2;
    for (int round = 0; round < rounds; ++round) {
        prepare(existing, olderLayout, job == JobKind::PerUseRead);
        HostPlatform::resetJavaCallCount();
        HostPlatform::setJavaCallCounting(true);
        const Outcome outcome = runJob(job, nullptr);
        HostPlatform::setJavaCallCounting(false);
        if (round == rounds - 1)
            QCOMPARE(HostPlatform::javaCallCount(), calls);
        calls = HostPlatform::javaCallCount();
        expected = outcome;
    }
    QCOMPARE(expected.finishedCount, 1);
    QCOMPARE(expected.error,
             existing || job == JobKind::Write || job == JobKind::Delete ? NoError : EntryNotFound);

    int failedJobs = 0;
    QStringList harmless;
    QStringList replacedKeyPair;
    for (quint64 n = 1;; ++n) {
        prepare(existing, olderLayout, job == JobKind::PerUseRead);
        const QMap<QString, QVariant> settingsBefore = contents(*fixture.settings);
        const QStringList aliasesBefore = HostPlatform::aliases();
        const int generatedBefore = HostPlatform::generatedKeyPairCount();

        HostPlatform::failJavaCall(n);
        QByteArray readData;
        const Outcome outcome = runJob(job, &readData);
        const bool failed = HostPlatform::injectedJavaCallFailed();
        const QString call = HostPlatform::injectedJavaCall();
        HostPlatform::failJavaCall(0);

        const QString where =
            QStringLiteral("call %1 of %2 (%3): %4").arg(n).arg(calls).arg(call, describe(outcome));
        const auto note = [&where](const QString &detail = QString()) {
            return (detail.isEmpty() ? where : where + QStringLiteral(" - ") + detail).toUtf8();
        };
        QVERIFY2(!BridgeTestSupport::exceptionPending(), note().constData());
        QVERIFY2(outcome.finishedCount == 1, note().constData());
        QVERIFY2(failed == (n <= calls), note().constData());
        if (!failed) {
            QCOMPARE(outcome.error, expected.error);
            QCOMPARE(outcome.message, expected.message);
            break;
        }
        qDebug("%s", note().constData());

        if (outcome.error == NoError) {
            harmless.append(call);
        } else {
            ++failedJobs;
            // A decrypting stream that could not be made has described its
            // exception on the Java error output; reading no stream then
            // fails with no exception text to add.
            const bool noStream = call.endsWith(QLatin1String("javax.crypto.CipherInputStream.<init>"));
            QVERIFY2(inTable(table, outcome, noStream), note().constData());
            // Every Java call comes before the store step: a failure leaves
            // the settings and the keystore as they were.
            QVERIFY2(contents(*fixture.settings) == settingsBefore, note().constData());
            // Except for the key pair of a new entry, which a write keeps once made.
            QStringList aliasesAfter = HostPlatform::aliases();
            if (job == JobKind::Write && !existing)
                aliasesAfter.removeOne(alias);
            QVERIFY2(aliasesAfter == aliasesBefore, note().constData());
            if (job == JobKind::Read || job == JobKind::PerUseRead)
                QVERIFY2(readData.isEmpty(), note().constData());
        }
        if (existing && job != JobKind::Delete && HostPlatform::generatedKeyPairCount() != generatedBefore)
            replacedKeyPair.append(where);

        // What the entry holds now, read without faults.
        if (job == JobKind::PerUseRead)
            HostPlatform::answerNextPrompt(HostPlatform::PromptAnswer::Biometric);
        QByteArray data;
        const Outcome readBack = fixture.read(service, key, &data);
        const bool written = job == JobKind::Write && outcome.error == NoError;
        const bool deleted = job == JobKind::Delete && outcome.error == NoError;
        const QByteArray readBackNote = note(QStringLiteral("read back: ") + describe(readBack));
        if (written)
            QVERIFY2(readBack.error == NoError && data == newData, readBackNote.constData());
        else if (existing && !deleted)
            QVERIFY2(readBack.error == NoError && data == earlierData, readBackNote.constData());
        else
            QVERIFY2(readBack.error == EntryNotFound, readBackNote.constData());
        if ((job == JobKind::Read || job == JobKind::PerUseRead) && outcome.error == NoError)
            QVERIFY2(readData == earlierData, note().constData());
    }
    QVERIFY2(replacedKeyPair.isEmpty(),
             qPrintable(QStringLiteral("the key pair of the existing entry was replaced: ")
                        + replacedKeyPair.join(QLatin1String("; "))));
    qInfo("%s: %llu Java calls, each failed in turn: %d failed the job, %lld did no harm%s%s",
          QTest::currentDataTag(), calls, failedJobs, qint64(harmless.size()), harmless.isEmpty() ? "" : ": ",
          qPrintable(harmless.join(QLatin1String(", "))));
}

void tst_FaultSweep::failedAliasLookup_data()
{
    QTest::addColumn<QString>("otherService");
    QTest::addColumn<QString>("otherKey");
    QTest::addColumn<QString>("laterFault");

    // The write is of the entry "sweep" / "shared/entry". Another entry under
    // the same alias; the write itself succeeds:
    QTest::newRow("entry sharing the alias")
        << QStringLiteral("sweep/shared") << QStringLiteral("entry") << QString();
    // The same entry, when a later step of the write fails:
    QTest::newRow("write fails after the lookup")
        << service << QStringLiteral("shared/entry") << QStringLiteral("AES/GCM/NoPadding.doFinal");
}

void tst_FaultSweep::failedAliasLookup()
{
    QFETCH(QString, otherService);
    QFETCH(QString, otherKey);
    QFETCH(QString, laterFault);
    const QString writtenKey = QStringLiteral("shared/entry");

    fixture.reset(QStringLiteral("lookup"));
    QCOMPARE(fixture.write(otherService, otherKey, earlierData).error, NoError);
    QCOMPARE(fixture.write(service, writtenKey, earlierData).error, NoError);
    QCOMPARE(HostPlatform::aliases(), QStringList(QStringLiteral("sweep/shared/entry")));

    // The keystore fails to answer whether the alias exists, once.
    HostPlatform::injectFault(QStringLiteral("KeyStore.containsAlias"), HostPlatform::Fault::Throw);
    if (!laterFault.isEmpty()) {
        FaultyProvider::install();
        FaultyProvider::fail(laterFault);
    }
    const Outcome outcome = fixture.write(service, writtenKey, newData);
    FaultyProvider::uninstall();
    HostPlatform::clearFaults();
    QCOMPARE(outcome.finishedCount, 1);
    // Without an answer, the write must not make a key pair: it gives up.
    QCOMPARE(outcome.error, AccessError);
    QCOMPARE(outcome.message, QStringLiteral("Could not retrieve private key from keystore"));

    // What was stored before is still there; it must still read back.
    QByteArray data;
    const Outcome readBack = fixture.read(otherService, otherKey, &data);
    qDebug("write: %s; earlier record read back: %s", qPrintable(describe(outcome)),
           qPrintable(describe(readBack)));
    QCOMPARE(describe(readBack), describe(Outcome()));
    QCOMPARE(data, earlierData);
}

QTEST_GUILESS_MAIN(tst_FaultSweep)
#include "tst_faultsweep.moc"
