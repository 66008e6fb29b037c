// SPDX-License-Identifier: BSD-3-Clause
#include "backendfixture.h"

#include <QDir>

using namespace Credvault;
using HostPlatform::Fault;

// Checks what a write job leaves behind: a key pair under the alias service/key, and a record in
// the settings under the key alone. The tests write through the shared fixture, then compare the
// stored bytes, the alias list and the number of generated key pairs. init gives each test and
// each data row a reset fixture. The failures test breaks one step of a write at a time, through
// HostPlatform or FaultyProvider, and expects that step's message and an unchanged earlier record.
class tst_WritePasswordJob : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanupTestCase();
    void firstWriteCreatesTheKeyPairLaterWritesReuseIt();
    void recordLayout_data();
    void recordLayout();
    void modeReachesTheStore_data();
    void modeReachesTheStore();
    void sameDataGivesDifferentRecords();
    void aliasCollisionsShareOneKeyPair();
    void callerSettingsAreSharedAcrossServices();
    void failures_data();
    void failures();
    void storeFailureKeepsTheNewKeyPair();

private:
    BackendFixture fixture;
};

void tst_WritePasswordJob::init()
{
    fixture.reset(QString::fromLatin1(QTest::currentTestFunction()));
}

void tst_WritePasswordJob::cleanupTestCase()
{
    FaultyProvider::uninstall();
}

void tst_WritePasswordJob::firstWriteCreatesTheKeyPairLaterWritesReuseIt()
{
    const int before = HostPlatform::generatedKeyPairCount();
    Outcome outcome = fixture.write(QStringLiteral("service"), QStringLiteral("key"), "one");
    QCOMPARE(outcome.error, NoError);
    QCOMPARE(outcome.finishedCount, 1);
    QCOMPARE(HostPlatform::generatedKeyPairCount(), before + 1);
    QCOMPARE(HostPlatform::aliases(), QStringList {QStringLiteral("service/key")});

    // The alias exists now, so this write must wrap its AES key for the same key pair and only
    // replace the record.
    outcome = fixture.write(QStringLiteral("service"), QStringLiteral("key"), "two");
    QCOMPARE(outcome.error, NoError);
    QCOMPARE(HostPlatform::generatedKeyPairCount(), before + 1);

    QByteArray data;
    QCOMPARE(fixture.read(QStringLiteral("service"), QStringLiteral("key"), &data).error, NoError);
    QCOMPARE(data, QByteArray("two"));
}

void tst_WritePasswordJob::recordLayout_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("one byte") << QByteArray("x");
    QTest::newRow("4 KiB") << QByteArray(4096, 'x');
}

void tst_WritePasswordJob::recordLayout()
{
    QFETCH(QByteArray, data);
    QCOMPARE(fixture.write(QStringLiteral("service"), QStringLiteral("key"), data).error, NoError);
    const QByteArray record = fixture.storedRecord(QStringLiteral("key"));
    // 292 bytes surround the data: 8 of header, 256 of RSA-wrapped AES key, 12 of IV and 16 of GCM
    // tag. GCM does not pad, so one byte of data gives a record of 293 bytes and 4 KiB gives 4388.
    QCOMPARE(record.size(), 292 + data.size());
    // The length 8 is needed because the literal holds zero bytes; without it the QByteArray would
    // end after CVDA.
    QCOMPARE(record.left(8), QByteArray("CVDA\x00\x00\x01\x00", 8));
    // Short data proves nothing here: contains() is true for an empty array, and a single x is
    // likely to turn up by chance among 293 bytes of mostly random-looking content.
    if (data.size() > 16)
        QVERIFY(!record.contains(data));
}

void tst_WritePasswordJob::modeReachesTheStore_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("stored");
    QTest::newRow("Text") << int(JobPrivate::Text) << QStringLiteral("Text");
    QTest::newRow("Binary") << int(JobPrivate::Binary) << QStringLiteral("Binary");
    QTest::newRow("Map") << int(JobPrivate::Map) << QStringLiteral("Map");
}

void tst_WritePasswordJob::modeReachesTheStore()
{
    QFETCH(int, mode);
    QFETCH(QString, stored);
    QCOMPARE(fixture.write(QStringLiteral("s"), QStringLiteral("k"), "data", JobPrivate::Mode(mode)).error,
             NoError);
    QCOMPARE(fixture.settings->value(QStringLiteral("k/type")).toString(), stored);
}

// A repeated key and IV would show that two plaintexts are equal and break AES-GCM, so each write
// has to draw both anew. The offsets follow the record layout: 8 + 256 = 264 for the IV, 264 + 12
// = 276 for the ciphertext. With four bytes of data, the last part is 4 + 16 = 20 bytes long.
void tst_WritePasswordJob::sameDataGivesDifferentRecords()
{
    QCOMPARE(fixture.write(QStringLiteral("s"), QStringLiteral("k"), "same").error, NoError);
    const QByteArray first = fixture.storedRecord(QStringLiteral("k"));
    QCOMPARE(fixture.write(QStringLiteral("s"), QStringLiteral("k"), "same").error, NoError);
    const QByteArray second = fixture.storedRecord(QStringLiteral("k"));
    QCOMPARE(first.size(), second.size());
    QVERIFY(first.mid(8, 256) != second.mid(8, 256)); // wrapped key
    QVERIFY(first.mid(264, 12) != second.mid(264, 12)); // IV
    QVERIFY(first.mid(276) != second.mid(276)); // ciphertext and tag
}

// The alias joins service and key with a slash and escapes nothing: a/b with c and a with b/c both
// give a/b/c. The second write therefore finds an alias and makes no key pair.
void tst_WritePasswordJob::aliasCollisionsShareOneKeyPair()
{
    const int before = HostPlatform::generatedKeyPairCount();
    QCOMPARE(fixture.write(QStringLiteral("a/b"), QStringLiteral("c"), "first").error, NoError);
    QCOMPARE(fixture.write(QStringLiteral("a"), QStringLiteral("b/c"), "second").error, NoError);
    QCOMPARE(HostPlatform::generatedKeyPairCount(), before + 1);
    QCOMPARE(HostPlatform::aliases(), QStringList {QStringLiteral("a/b/c")});
}

void tst_WritePasswordJob::callerSettingsAreSharedAcrossServices()
{
    // With one settings object, the key alone names the values: the later write
    // replaces the record, while each service keeps its own key pair.
    QCOMPARE(fixture.write(QStringLiteral("one"), QStringLiteral("k"), "first").error, NoError);
    QCOMPARE(fixture.write(QStringLiteral("two"), QStringLiteral("k"), "second").error, NoError);
    QCOMPARE(HostPlatform::aliases().size(), 2);
    QByteArray data;
    QCOMPARE(fixture.read(QStringLiteral("two"), QStringLiteral("k"), &data).error, NoError);
    QCOMPARE(data, QByteArray("second"));
    // The alias one/k still has its own private key, but the record now holds an AES key wrapped
    // for two/k, so unwrapping fails. The keystore itself worked, hence OtherError and not
    // AccessError.
    QCOMPARE(fixture.read(QStringLiteral("one"), QStringLiteral("k"), &data).error, OtherError);
}

// Each row names one fault and the code and message it must lead to. A host fault is an exception
// or a null result; a provider fault has a skip count, the number of matching calls let through
// first. The newEntry flag decides whether the entry is written once before the fault is set.
void tst_WritePasswordJob::failures_data()
{
    QTest::addColumn<QString>("hostFault");
    QTest::addColumn<int>("hostFaultKind");
    QTest::addColumn<QString>("providerFault");
    QTest::addColumn<int>("providerSkip");
    QTest::addColumn<bool>("newEntry");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");

    const int raise = int(Fault::Throw);
    const int null = int(Fault::ReturnNull);
    const QString none;
    const QString open = QStringLiteral("Could not open keystore");

    QTest::newRow("keystore unavailable")
        << QStringLiteral("KeyStore.getInstance") << raise << none << 0 << false << int(AccessError) << open;
    QTest::newRow("keystore does not load")
        << QStringLiteral("KeyStore.load") << raise << none << 0 << false << int(AccessError) << open;
    // A failed lookup must not pass for a missing alias: generating a key pair under that alias
    // would replace the one that the stored record needs.
    QTest::newRow("alias lookup fails")
        << QStringLiteral("KeyStore.containsAlias") << raise << none << 0 << false << int(AccessError)
        << QStringLiteral("Could not retrieve private key from keystore");
    // The generator runs only when the alias does not exist, so the three generator rows need a
    // new entry; over an existing one their fault would not be reached.
    QTest::newRow("no key pair generator")
        << QStringLiteral("KeyPairGenerator.getInstance") << raise << none << 0 << true << int(OtherError)
        << QStringLiteral("Could not create private key generator");
    QTest::newRow("key pair generation throws")
        << QStringLiteral("KeyPairGenerator.generateKeyPair") << raise << none << 0 << true << int(OtherError)
        << QStringLiteral("Could not generate new private key");
    QTest::newRow("key pair generation gives null")
        << QStringLiteral("KeyPairGenerator.generateKeyPair") << null << none << 0 << true << int(OtherError)
        << QStringLiteral("Could not generate new private key");
    QTest::newRow("entry throws") << QStringLiteral("KeyStore.getEntry") << raise << none << 0 << false
                                  << int(AccessError)
                                  << QStringLiteral("Could not retrieve private key from keystore");
    QTest::newRow("entry missing") << QStringLiteral("KeyStore.getEntry") << null << none << 0 << false
                                   << int(AccessError)
                                   << QStringLiteral("Could not retrieve private key from keystore");
    QTest::newRow("no random source") << none << 0 << QStringLiteral("SecureRandom.new") << 0 << false
                                      << int(OtherError) << QStringLiteral("Could not generate AES key");
    QTest::newRow("no key bytes") << none << 0 << QStringLiteral("SecureRandom.nextBytes") << 0 << false
                                  << int(OtherError) << QStringLiteral("Could not generate AES key");
    // A write draws random bytes twice, first for the AES key and then for the IV. Skipping one
    // call therefore hits the IV, while the row above, with skip 0, hits the key.
    QTest::newRow("no IV bytes") << none << 0 << QStringLiteral("SecureRandom.nextBytes") << 1 << false
                                 << int(OtherError) << QStringLiteral("Could not generate IV");
    QTest::newRow("no AES cipher") << none << 0 << QStringLiteral("AES/GCM/NoPadding.getInstance") << 0
                                   << false << int(OtherError)
                                   << QStringLiteral("Could not create AES encryption cipher");
    QTest::newRow("AES init fails") << none << 0 << QStringLiteral("AES/GCM/NoPadding.init") << 0 << false
                                    << int(OtherError)
                                    << QStringLiteral("Could not create AES encryption cipher");
    QTest::newRow("AES encryption fails")
        << none << 0 << QStringLiteral("AES/GCM/NoPadding.doFinal") << 0 << false << int(OtherError)
        << QStringLiteral("Could not encrypt data: java.lang.IllegalStateException: injected fault at "
                          "AES/GCM/NoPadding.doFinal");
    QTest::newRow("no RSA cipher") << none << 0 << QStringLiteral("RSA/ECB/PKCS1Padding.getInstance") << 0
                                   << false << int(OtherError)
                                   << QStringLiteral("Could not create RSA encryption cipher");
    QTest::newRow("RSA init fails") << none << 0 << QStringLiteral("RSA/ECB/PKCS1Padding.init") << 0 << false
                                    << int(OtherError)
                                    << QStringLiteral("Could not create RSA encryption cipher");
    QTest::newRow("no public key") << QStringLiteral("Certificate.getPublicKey") << null << none << 0 << false
                                   << int(OtherError)
                                   << QStringLiteral("Could not create RSA encryption cipher");
    QTest::newRow("key wrapping fails")
        << none << 0 << QStringLiteral("RSA/ECB/PKCS1Padding.doFinal") << 0 << false << int(OtherError)
        << QStringLiteral("Could not encrypt AES key: java.lang.IllegalStateException: injected fault at "
                          "RSA/ECB/PKCS1Padding.doFinal");
}

void tst_WritePasswordJob::failures()
{
    QFETCH(QString, hostFault);
    QFETCH(int, hostFaultKind);
    QFETCH(QString, providerFault);
    QFETCH(int, providerSkip);
    QFETCH(bool, newEntry);
    QFETCH(int, code);
    QFETCH(QString, message);

    // An earlier record of the entry, which a failed write must leave readable.
    const QString key = newEntry ? QStringLiteral("new") : QStringLiteral("key");
    if (!newEntry)
        QCOMPARE(fixture.write(QStringLiteral("service"), key, "earlier").error, NoError);
    const QByteArray recordBefore = fixture.storedRecord(key);
    const QStringList aliasesBefore = HostPlatform::aliases();

    if (!hostFault.isEmpty())
        HostPlatform::injectFault(hostFault, Fault(hostFaultKind));
    if (!providerFault.isEmpty()) {
        FaultyProvider::install();
        FaultyProvider::fail(providerFault, providerSkip);
    }
    const Outcome outcome = fixture.write(QStringLiteral("service"), key, "later");
    // Both faults go before the first check: a failed QCOMPARE returns at once and would leave
    // them to the next row, and the read further down needs a working keystore and provider.
    FaultyProvider::uninstall();
    HostPlatform::clearFaults();

    QCOMPARE(outcome.finishedCount, 1);
    QCOMPARE(int(outcome.error), code);
    QCOMPARE(outcome.message, message);
    // JNI forbids most calls while an exception is pending, so the job has to clear what it met
    // before it finishes.
    QVERIFY(!BridgeTestSupport::exceptionPending());
    QCOMPARE(fixture.storedRecord(key), recordBefore);
    if (newEntry) {
        // The record and its type are separate values, so the type is checked as well: a leftover
        // would be half an entry.
        QVERIFY(!fixture.settings->contains(key + QStringLiteral("/type")));
    } else {
        QCOMPARE(HostPlatform::aliases(), aliasesBefore);
        QByteArray data;
        // Equal bytes alone do not prove that the entry survived; reading it shows that its key
        // pair is also still the one that wrapped the record.
        QCOMPARE(fixture.read(QStringLiteral("service"), key, &data).error, NoError);
        QCOMPARE(data, QByteArray("earlier"));
    }
}

void tst_WritePasswordJob::storeFailureKeepsTheNewKeyPair()
{
    // A directory where the settings file should be: the store cannot write.
    const QString path = fixture.dir.filePath(QStringLiteral("unwritable.ini"));
    QVERIFY(QDir().mkpath(path));
    QSettings unwritable(path, QSettings::IniFormat);

    const int before = HostPlatform::generatedKeyPairCount();
    const Outcome outcome = fixture.write(QStringLiteral("service"), QStringLiteral("key"), "data",
                                          JobPrivate::Text, &unwritable);
    QCOMPARE(outcome.finishedCount, 1);
    QCOMPARE(outcome.error, AccessError);
    QCOMPARE(outcome.message, QStringLiteral("Could not store data in settings: access error"));
    // The key pair is made before the record is stored and stays when storing fails. The next
    // write, to the fixture's own settings, finds the alias and reuses it, so the count does not
    // rise again.
    QCOMPARE(HostPlatform::generatedKeyPairCount(), before + 1);

    QCOMPARE(fixture.write(QStringLiteral("service"), QStringLiteral("key"), "data").error, NoError);
    QCOMPARE(HostPlatform::generatedKeyPairCount(), before + 1);
}

QTEST_GUILESS_MAIN(tst_WritePasswordJob)
#include "tst_writepasswordjob.moc"
