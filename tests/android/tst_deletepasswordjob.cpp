// SPDX-License-Identifier: BSD-3-Clause
#include "backendfixture.h"
#include "keystorealias.h"

#include <QDir>

using namespace Credvault;
using HostPlatform::Fault;

// Checks the job that deletes a single entry: its key pair and both values go together, an entry
// that was never written counts as success, and a reported failure leaves the key pair in place.
// The tests write through the fixture, which init() resets before each of them, run the removal
// and then look at the outcome, the keystore aliases and the settings.
class tst_DeletePasswordJob : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void deleteRemovesKeyPairAndValues();
    void missingEntryIsNoSpecialCase();
    void aliasCollisionLosesTheOtherEntry();
    void failures_data();
    void failures();
    void unreadableSettingsKeepTheKeyPair();

private:
    BackendFixture fixture;
};

void tst_DeletePasswordJob::init()
{
    fixture.reset(QString::fromLatin1(QTest::currentTestFunction()));
}

void tst_DeletePasswordJob::deleteRemovesKeyPairAndValues()
{
    QCOMPARE(fixture.write(QStringLiteral("s"), QStringLiteral("k"), "x").error, NoError);
    QCOMPARE(fixture.write(QStringLiteral("s"), QStringLiteral("other"), "y").error, NoError);

    const Outcome outcome = fixture.remove(QStringLiteral("s"), QStringLiteral("k"));
    QCOMPARE(outcome.finishedCount, 1);
    QCOMPARE(outcome.error, NoError);
    QCOMPARE(HostPlatform::aliases(), QStringList {QStringLiteral("s/other")});
    QVERIFY(!fixture.settings->contains(QStringLiteral("k/type")));
    QVERIFY(!fixture.settings->contains(QStringLiteral("k/data")));

    const Outcome read = fixture.read(QStringLiteral("s"), QStringLiteral("k"));
    // EntryNotFound shows that the values are gone as well; values without a key pair would give
    // AccessError, as in the collision test below.
    QCOMPARE(read.error, EntryNotFound);
    QCOMPARE(read.message, QStringLiteral("Entry not found"));
    QCOMPARE(fixture.read(QStringLiteral("s"), QStringLiteral("other")).error, NoError);
}

void tst_DeletePasswordJob::missingEntryIsNoSpecialCase()
{
    const Outcome outcome = fixture.remove(QStringLiteral("s"), QStringLiteral("never written"));
    QCOMPARE(outcome.finishedCount, 1);
    QCOMPARE(outcome.error, NoError);
    // Stricter than an empty message: none may have been set at all.
    QVERIFY(outcome.message.isNull());
}

void tst_DeletePasswordJob::aliasCollisionLosesTheOtherEntry()
{
    QCOMPARE(fixture.write(QStringLiteral("a/b"), QStringLiteral("c"), "first").error, NoError);
    // A second file keeps the values of the two entries apart, while both use the one alias
    // "a/b/c".
    QSettings otherSettings(fixture.dir.filePath(QStringLiteral("other.ini")), QSettings::IniFormat);
    QCOMPARE(
        fixture
            .write(QStringLiteral("a"), QStringLiteral("b/c"), "second", JobPrivate::Binary, &otherSettings)
            .error,
        NoError);

    QCOMPARE(fixture.remove(QStringLiteral("a/b"), QStringLiteral("c")).error, NoError);
    const Outcome outcome = fixture.read(QStringLiteral("a"), QStringLiteral("b/c"), nullptr, &otherSettings);
    // The values are still in other.ini, so the entry is found, but its key pair went with the
    // other entry. That is an access error and not a missing entry.
    QCOMPARE(outcome.error, AccessError);
    QCOMPARE(outcome.message, QStringLiteral("Could not retrieve private key from keystore"));
}

void tst_DeletePasswordJob::failures_data()
{
    QTest::addColumn<QString>("hostFault");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::newRow("keystore unavailable") << QStringLiteral("KeyStore.getInstance") << int(AccessError)
                                          << QStringLiteral("Could not open keystore");
    QTest::newRow("keystore does not load")
        << QStringLiteral("KeyStore.load") << int(AccessError) << QStringLiteral("Could not open keystore");
    // Here the keystore has opened and only the removal throws, hence OtherError in place of
    // AccessError.
    QTest::newRow("key pair not removed") << QStringLiteral("KeyStore.deleteEntry") << int(OtherError)
                                          << QStringLiteral("Could not remove private key from keystore");
}

void tst_DeletePasswordJob::failures()
{
    QFETCH(QString, hostFault);
    QFETCH(int, code);
    QFETCH(QString, message);

    QCOMPARE(fixture.write(QStringLiteral("s"), QStringLiteral("k"), "kept").error, NoError);
    HostPlatform::injectFault(hostFault, Fault::Throw);
    const Outcome outcome = fixture.remove(QStringLiteral("s"), QStringLiteral("k"));
    // The read below uses the same keystore, so the fault has to be gone by then.
    HostPlatform::clearFaults();

    QCOMPARE(outcome.finishedCount, 1);
    QCOMPARE(int(outcome.error), code);
    QCOMPARE(outcome.message, message);
    QVERIFY(!BridgeTestSupport::exceptionPending());
    // Nothing was removed: the entry reads back whole.
    QByteArray data;
    QCOMPARE(fixture.read(QStringLiteral("s"), QStringLiteral("k"), &data).error, NoError);
    QCOMPARE(data, QByteArray("kept"));
}

void tst_DeletePasswordJob::unreadableSettingsKeepTheKeyPair()
{
    // Settings that cannot be read may hold the entry: without its key pair
    // it could never be read again.
    const QString path = fixture.dir.filePath(QStringLiteral("unreadable.ini"));
    // A directory where the file should be makes the settings unreadable.
    QVERIFY(QDir().mkpath(path));
    QSettings broken(path, QSettings::IniFormat);
    // Written to the fixture's settings, not to the broken ones: this only serves to create the
    // key pair "s/k" that the failed removal must leave alone.
    QCOMPARE(fixture.write(QStringLiteral("s"), QStringLiteral("k"), "x").error, NoError);

    const Outcome outcome = fixture.remove(QStringLiteral("s"), QStringLiteral("k"), &broken);
    QCOMPARE(outcome.finishedCount, 1);
    QCOMPARE(outcome.error, AccessError);
    QCOMPARE(outcome.message, QStringLiteral("Could not delete data from settings: access error"));
    // The alias must still be there, so the settings have to be checked before the key pair is
    // deleted.
    QCOMPARE(HostPlatform::aliases(), QStringList(makeAlias(QStringLiteral("s"), QStringLiteral("k"))));
}

QTEST_GUILESS_MAIN(tst_DeletePasswordJob)
#include "tst_deletepasswordjob.moc"
