// SPDX-License-Identifier: BSD-3-Clause
#include "backendfixture.h"

#include <QThread>

// Key protection on the host device: what each option asks of the keystore,
// how the keystore then refuses the key, and how the jobs report it.

using namespace Credvault;

namespace {

// Writes, reads and deletes the single entry guarded/token under different key protections and
// checks the calls made on the key builder, the refusals of the simulated device, and the errors
// and security levels that the jobs report. The device's state, such as its API level and lock, is
// global in HostPlatform, so init and cleanup reset it around each test. Writing uses the public
// key and works on a locked device; reading needs the private key, so it is what a protection can
// refuse. The final tests count a write's Java calls and then fail them one by one.
const QString service = QStringLiteral("guarded");
const QString key = QStringLiteral("token");
const QByteArray earlierData("the earlier secret");
const QByteArray newData("the new secret");

// Keeps the level beside the outcome, since the job that reports it ends with write().
struct Written
{
    Outcome outcome;
    KeySecurityLevel level = UnknownSecurityLevel;
};

// Turns an outcome into text so that a failed QCOMPARE shows the code and message. Any success
// gives the same text, so comparing with a default Outcome means expecting success. finishedCount
// is left out and has to be checked apart.
QString describe(const Outcome &outcome)
{
    if (outcome.error == NoError)
        return QStringLiteral("no error");
    return QStringLiteral("%1 \"%2\"").arg(int(outcome.error)).arg(outcome.message);
}

} // namespace

class tst_KeyProtection : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void options_data();
    void options();
    void lockedDevice();
    void authenticationWindow();
    void lockScreenRemoved();
    void existingKeyPair_data();
    void existingKeyPair();
    void keyDirectoryKeepsConditions();
    void javaCalls_data();
    void javaCalls();
    void faultSweep_data();
    void faultSweep();

private:
    Written write(const QByteArray &data, KeyProtection protection, int validity = 30);

    BackendFixture fixture;
};

// Qt Test calls this before each test and data row; faultSweep also calls it itself, to start each
// of its rounds from the same state.
void tst_KeyProtection::init()
{
    fixture.reset(QStringLiteral("protection"));
    HostPlatform::resetDevice();
}

// Runs even when a check has ended a test early. Without it, call counting left on or a fault
// still armed would carry over into the next test. Fault numbers start at 1, so 0 disarms.
void tst_KeyProtection::cleanup()
{
    HostPlatform::failJavaCall(0);
    HostPlatform::setJavaCallCounting(false);
    HostPlatform::resetDevice();
}

Written tst_KeyProtection::write(const QByteArray &data, KeyProtection protection, int validity)
{
    WritePasswordJob job(service);
    job.setKey(key);
    job.setBinaryData(data);
    job.setSettings(fixture.settings.get());
    job.setKeyProtection(protection);
    job.setUserAuthenticationValidity(validity);
    Written written;
    written.outcome = run(job);
    written.level = job.keySecurityLevel();
    return written;
}

// Each string in generations stands for one attempt to generate a key pair and lists the builder
// calls for protection in their order; a failed attempt ends in the failed mark. Two strings
// therefore mean a fallback.
void tst_KeyProtection::options_data()
{
    QTest::addColumn<KeyProtection>("protection");
    QTest::addColumn<int>("validity");
    QTest::addColumn<int>("apiLevel");
    QTest::addColumn<bool>("strongBox");
    QTest::addColumn<QStringList>("generations");
    QTest::addColumn<KeySecurityLevel>("level");

    const QString failed = QStringLiteral(" -> failed");
    QTest::newRow("unlocked device") << KeyProtection(RequireUnlockedDevice) << 30 << 34 << false
                                     << QStringList {QStringLiteral("setUnlockedDeviceRequired(true)")}
                                     << TrustedEnvironmentKey;
    QTest::newRow("authentication, API 34")
        << KeyProtection(RequireUserAuthentication) << 45 << 34 << false
        << QStringList {QStringLiteral(
               "setUserAuthenticationRequired(true) setUserAuthenticationParameters(45, 3)")}
        << TrustedEnvironmentKey;
    // setUserAuthenticationParameters exists from API 30 on, so API 29 has to get the older call,
    // which takes only the duration.
    QTest::newRow("authentication, API 29")
        << KeyProtection(RequireUserAuthentication) << 45 << 29 << false
        << QStringList {QStringLiteral(
               "setUserAuthenticationRequired(true) setUserAuthenticationValidityDurationSeconds(45)")}
        << TrustedEnvironmentKey;
    // A validity of 0 is raised to 1. Passed on as it is, 0 would ask Android for an
    // authentication at each use instead of a time window.
    QTest::newRow("authentication, validity below 1")
        << KeyProtection(RequireUserAuthentication) << 0 << 34 << false
        << QStringList {QStringLiteral(
               "setUserAuthenticationRequired(true) setUserAuthenticationParameters(1, 3)")}
        << TrustedEnvironmentKey;
    QTest::newRow("StrongBox") << KeyProtection(PreferStrongBox) << 30 << 34 << true
                               << QStringList {QStringLiteral("setIsStrongBoxBacked(true)")} << StrongBoxKey;
    // Key information below API 31 says only whether a key is in secure hardware, not in which
    // kind; the job must still report StrongBoxKey here.
    QTest::newRow("StrongBox, API 30")
        << KeyProtection(PreferStrongBox) << 30 << 30 << true
        << QStringList {QStringLiteral("setIsStrongBoxBacked(true)")} << StrongBoxKey;
    // Only StrongBox is a preference: the second attempt drops that call and keeps the
    // unlocked-device condition, and the level then tells that the key is in the trusted
    // environment.
    QTest::newRow("no StrongBox falls back")
        << (PreferStrongBox | RequireUnlockedDevice) << 30 << 34 << false
        << QStringList {QStringLiteral("setUnlockedDeviceRequired(true) setIsStrongBoxBacked(true)") + failed,
                        QStringLiteral("setUnlockedDeviceRequired(true)")}
        << TrustedEnvironmentKey;
    QTest::newRow("all, API 28")
        << (PreferStrongBox | RequireUnlockedDevice | RequireUserAuthentication) << 10 << 28 << false
        << QStringList {QStringLiteral(
                            "setUnlockedDeviceRequired(true) setUserAuthenticationRequired(true) "
                            "setUserAuthenticationValidityDurationSeconds(10) setIsStrongBoxBacked(true)")
                            + failed,
                        QStringLiteral("setUnlockedDeviceRequired(true) setUserAuthenticationRequired(true) "
                                       "setUserAuthenticationValidityDurationSeconds(10)")}
        << TrustedEnvironmentKey;
    // One empty string means one generation with no protection calls, even though StrongBox is
    // available. The level stays unknown because it is looked up only when some protection is
    // asked for.
    QTest::newRow("none") << KeyProtection(NoKeyProtection) << 30 << 34 << true << QStringList {QString()}
                          << UnknownSecurityLevel;
}

void tst_KeyProtection::options()
{
    QFETCH(KeyProtection, protection);
    QFETCH(int, validity);
    QFETCH(int, apiLevel);
    QFETCH(bool, strongBox);
    QFETCH(QStringList, generations);
    QFETCH(KeySecurityLevel, level);

    HostPlatform::setApiLevel(apiLevel);
    HostPlatform::setStrongBoxAvailable(strongBox);
    const Written written = write(newData, protection, validity);
    QCOMPARE(describe(written.outcome), describe(Outcome()));
    QCOMPARE(written.level, level);
    QCOMPARE(HostPlatform::keyGenerations(), generations);

    // The write above came before any authentication and must not need one. The read does need one
    // in the authentication rows.
    HostPlatform::authenticateUser();
    QByteArray data;
    QCOMPARE(describe(fixture.read(service, key, &data)), describe(Outcome()));
    QCOMPARE(data, newData);
}

void tst_KeyProtection::lockedDevice()
{
    QCOMPARE(write(earlierData, RequireUnlockedDevice).outcome.error, NoError);
    HostPlatform::setDeviceLocked(true);

    QByteArray data;
    const Outcome refused = fixture.read(service, key, &data);
    QCOMPARE(refused.error, UserAuthenticationRequired);
    QCOMPARE(refused.message,
             QStringLiteral("The entry's key can be used only after the user unlocks the device or "
                            "authenticates"));
    QVERIFY(data.isEmpty());
    QVERIFY(!BridgeTestSupport::exceptionPending());

    // The public key wraps the record's key: writing needs no unlocked device.
    const Written whileLocked = write(newData, RequireUnlockedDevice);
    QCOMPARE(describe(whileLocked.outcome), describe(Outcome()));
    QCOMPARE(whileLocked.level, TrustedEnvironmentKey);

    HostPlatform::setDeviceLocked(false);
    QCOMPARE(describe(fixture.read(service, key, &data)), describe(Outcome()));
    QCOMPARE(data, newData);
}

void tst_KeyProtection::authenticationWindow()
{
    QCOMPARE(write(newData, RequireUserAuthentication, 1).outcome.error, NoError);
    QByteArray data;
    // Nobody has authenticated yet.
    QCOMPARE(fixture.read(service, key, &data).error, UserAuthenticationRequired);

    HostPlatform::authenticateUser();
    QCOMPARE(describe(fixture.read(service, key, &data)), describe(Outcome()));
    QCOMPARE(data, newData);

    // The window lasts 1 second, so 1200 ms end 200 ms after it, and the same read that has just
    // worked is refused again.
    QThread::msleep(1200);
    // Clearing is what gives the isEmpty check below its meaning: data still holds the secret from
    // the read before.
    data.clear();
    QCOMPARE(fixture.read(service, key, &data).error, UserAuthenticationRequired);
    QVERIFY(data.isEmpty());

    HostPlatform::authenticateUser();
    QCOMPARE(describe(fixture.read(service, key, &data)), describe(Outcome()));
    QCOMPARE(data, newData);
}

void tst_KeyProtection::lockScreenRemoved()
{
    QCOMPARE(write(earlierData, RequireUserAuthentication).outcome.error, NoError);
    const QByteArray record = fixture.storedRecord(key);
    HostPlatform::setSecureLockScreen(false);
    // With a fresh authentication, the refusal can only come from the invalidated key; otherwise
    // UserAuthenticationRequired would be a possible answer too.
    HostPlatform::authenticateUser();

    const Outcome invalidated = fixture.read(service, key);
    QCOMPARE(invalidated.error, KeyPermanentlyInvalidated);
    QCOMPARE(
        invalidated.message,
        QStringLiteral("The entry's key was invalidated when the secure lock screen was removed or reset; "
                       "delete the entry and store it again"));
    // The failed read must not tidy up: record and key pair stay until the caller deletes the
    // entry, as the message tells it to.
    QCOMPARE(fixture.storedRecord(key), record);
    QCOMPARE(HostPlatform::aliases(), QStringList {service + QLatin1Char('/') + key});

    QCOMPARE(describe(fixture.remove(service, key)), describe(Outcome()));
    QVERIFY(HostPlatform::aliases().isEmpty());

    // Without a secure lock screen, such a key cannot be made at all.
    const Outcome noLockScreen = write(newData, RequireUserAuthentication).outcome;
    QCOMPARE(noLockScreen.error, OtherError);
    QCOMPARE(noLockScreen.message,
             QStringLiteral("Could not generate new private key: user authentication needs a "
                            "secure lock screen on the device"));
    QVERIFY(fixture.storedRecord(key).isEmpty());

    HostPlatform::setSecureLockScreen(true);
    QCOMPARE(describe(write(newData, RequireUserAuthentication).outcome), describe(Outcome()));
    HostPlatform::authenticateUser();
    QByteArray data;
    QCOMPARE(describe(fixture.read(service, key, &data)), describe(Outcome()));
    QCOMPARE(data, newData);
}

// The columns made and asked are the protections of the first and second write to the same entry,
// refused says whether the second is turned down, and level is what it reports. A key pair's
// conditions are fixed when it is generated, so the old one cannot meet a different request.
void tst_KeyProtection::existingKeyPair_data()
{
    QTest::addColumn<KeyProtection>("made");
    QTest::addColumn<int>("madeValidity");
    QTest::addColumn<KeyProtection>("asked");
    QTest::addColumn<int>("askedValidity");
    QTest::addColumn<bool>("strongBox");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<KeySecurityLevel>("level");

    const KeyProtection none = NoKeyProtection;
    const KeyProtection authentication = RequireUserAuthentication;
    QTest::newRow("unprotected, now authentication")
        << none << 30 << authentication << 30 << false << true << UnknownSecurityLevel;
    QTest::newRow("authentication, now another validity")
        << authentication << 30 << authentication << 60 << false << true << UnknownSecurityLevel;
    QTest::newRow("StrongBox, now without")
        << KeyProtection(PreferStrongBox) << 30 << KeyProtection(RequireUnlockedDevice) << 30 << true << true
        << UnknownSecurityLevel;
    // Asking for nothing skips the comparison, so the write goes through, and the level stays
    // unknown even though the key is protected.
    QTest::newRow("authentication, now without options")
        << authentication << 30 << none << 30 << false << false << UnknownSecurityLevel;
    QTest::newRow("authentication, the same again")
        << authentication << 30 << authentication << 30 << false << false << TrustedEnvironmentKey;
    // The first write fell back to a key outside StrongBox. The second must accept that key for
    // the same preference, or an entry on such a device could be written only once.
    QTest::newRow("StrongBox preferred where there is none, again")
        << KeyProtection(PreferStrongBox) << 30 << KeyProtection(PreferStrongBox) << 30 << false << false
        << TrustedEnvironmentKey;
}

void tst_KeyProtection::existingKeyPair()
{
    QFETCH(KeyProtection, made);
    QFETCH(int, madeValidity);
    QFETCH(KeyProtection, asked);
    QFETCH(int, askedValidity);
    QFETCH(bool, strongBox);
    QFETCH(bool, refused);
    QFETCH(KeySecurityLevel, level);

    HostPlatform::setStrongBoxAvailable(strongBox);
    QCOMPARE(write(earlierData, made, madeValidity).outcome.error, NoError);
    const QByteArray record = fixture.storedRecord(key);
    const int generated = HostPlatform::generatedKeyPairCount();

    const Written written = write(newData, asked, askedValidity);
    QCOMPARE(written.level, level);
    QCOMPARE(HostPlatform::generatedKeyPairCount(), generated);
    HostPlatform::authenticateUser();
    QByteArray data;
    QCOMPARE(describe(fixture.read(service, key, &data)), describe(Outcome()));
    if (refused) {
        QCOMPARE(written.outcome.error, OtherError);
        QCOMPARE(written.outcome.message,
                 QStringLiteral("The entry was made with another key protection; delete it "
                                "before writing it with this one"));
        QCOMPARE(fixture.storedRecord(key), record);
        QCOMPARE(data, earlierData);
    } else {
        QCOMPARE(describe(written.outcome), describe(Outcome()));
        QCOMPARE(data, newData);
    }
}

// Key files keep what the key pair was made with, across a reload.
void tst_KeyProtection::keyDirectoryKeepsConditions()
{
    QTemporaryDir base;
    const QString directory = base.filePath(QStringLiteral("keys"));
    QVERIFY(HostPlatform::setKeyDirectory(directory));
    const Outcome written = write(newData, RequireUserAuthentication).outcome;
    QVERIFY(HostPlatform::setKeyDirectory(QString()));
    QVERIFY(HostPlatform::setKeyDirectory(directory));
    // Reading before authenticateUser shows that the condition was reloaded with the key; a key
    // that had lost it would open at once.
    const Outcome refused = fixture.read(service, key);
    HostPlatform::authenticateUser();
    QByteArray data;
    const Outcome read = fixture.read(service, key, &data);
    // The outcomes are collected first and compared only after this line, since a failed QCOMPARE
    // returns at once and would leave HostPlatform on a directory that base deletes.
    QVERIFY(HostPlatform::setKeyDirectory(QString()));

    QCOMPARE(describe(written), describe(Outcome()));
    QCOMPARE(refused.error, UserAuthenticationRequired);
    QCOMPARE(describe(read), describe(Outcome()));
    QCOMPARE(data, newData);
}

void tst_KeyProtection::javaCalls_data()
{
    QTest::addColumn<KeyProtection>("protection");
    QTest::addColumn<bool>("existing");
    QTest::addColumn<int>("apiLevel");
    QTest::addColumn<int>("calls");

    // Without options, a write makes the calls it always made.
    QTest::newRow("none, new entry") << KeyProtection(NoKeyProtection) << false << 34 << 24;
    QTest::newRow("none, existing entry") << KeyProtection(NoKeyProtection) << true << 34 << 17;
    // Any protection reads the key's level: getPrivateKey, KeyFactory.getInstance,
    // getKeySpec and getSecurityLevel (isInsideSecureHardware before API 31).
    QTest::newRow("unlocked device, new entry")
        << KeyProtection(RequireUnlockedDevice) << false << 34 << 24 + 1 + 4;
    // The 2 are setUserAuthenticationRequired and the call that sets the validity, the 4 read the
    // level: 30 calls in all. API 29 below swaps the validity call for its older form, one for
    // one, so its total is the same.
    QTest::newRow("authentication, new entry")
        << KeyProtection(RequireUserAuthentication) << false << 34 << 24 + 2 + 4;
    QTest::newRow("authentication, new entry, API 29")
        << KeyProtection(RequireUserAuthentication) << false << 29 << 24 + 2 + 4;
    // No StrongBox: the failed generation, then a whole new builder, its
    // parameters and another generation.
    QTest::newRow("StrongBox, new entry, falling back")
        << KeyProtection(PreferStrongBox) << false << 34 << 24 + 1 + 6 + 4;
    // An existing key pair is checked: isUserAuthenticationRequired, and its
    // validity when it requires authentication.
    QTest::newRow("unlocked device, existing entry")
        << KeyProtection(RequireUnlockedDevice) << true << 34 << 17 + 1 + 4;
    QTest::newRow("authentication, existing entry")
        << KeyProtection(RequireUserAuthentication) << true << 34 << 17 + 2 + 4;
}

void tst_KeyProtection::javaCalls()
{
    QFETCH(KeyProtection, protection);
    QFETCH(bool, existing);
    QFETCH(int, apiLevel);
    QFETCH(int, calls);

    HostPlatform::setApiLevel(apiLevel);
    if (existing)
        QCOMPARE(write(earlierData, protection).outcome.error, NoError);
    // Set to zero after the preparing write, so that only the calls of the write under test count.
    HostPlatform::resetJavaCallCount();
    HostPlatform::setJavaCallCounting(true);
    const Written written = write(newData, protection);
    HostPlatform::setJavaCallCounting(false);
    QCOMPARE(describe(written.outcome), describe(Outcome()));
    QCOMPARE(HostPlatform::javaCallCount(), quint64(calls));
}

void tst_KeyProtection::faultSweep_data()
{
    QTest::addColumn<bool>("existing");

    QTest::newRow("new entry") << false;
    QTest::newRow("existing entry") << true;
}

// Each Java call of a write with every option fails in turn: one finished
// signal, no exception left behind, a failure changes no stored record, and
// the key pair of an existing entry is never replaced.
void tst_KeyProtection::faultSweep()
{
    QFETCH(bool, existing);
    const KeyProtection protection = PreferStrongBox | RequireUnlockedDevice | RequireUserAuthentication;

    // The loop has no upper limit: it ends when n is larger than the number of calls the write
    // makes, so calls added later are covered without a change here. For a write of 30 calls,
    // rounds 1 to 30 each fail one and round 31 ends the loop.
    for (quint64 n = 1;; ++n) {
        init();
        if (existing)
            QCOMPARE(write(earlierData, protection).outcome.error, NoError);
        const QByteArray record = fixture.storedRecord(key);
        const int generated = HostPlatform::generatedKeyPairCount();

        // Armed only now, so that call 1 is the first of the write under test and not of the
        // preparing one.
        HostPlatform::failJavaCall(n);
        const Written written = write(newData, protection);
        const bool failed = HostPlatform::injectedJavaCallFailed();
        const QString call = HostPlatform::injectedJavaCall();
        HostPlatform::failJavaCall(0);
        const QByteArray where =
            QStringLiteral("call %1 (%2): %3").arg(n).arg(call, describe(written.outcome)).toUtf8();

        QVERIFY2(!BridgeTestSupport::exceptionPending(), where.constData());
        QVERIFY2(written.outcome.finishedCount == 1, where.constData());
        if (existing)
            QVERIFY2(HostPlatform::generatedKeyPairCount() == generated, where.constData());
        if (!failed) {
            QCOMPARE(describe(written.outcome), describe(Outcome()));
            break;
        }
        // An injected failure may also be absorbed, and the write then counts as a success with
        // new data. A reported failure must be complete: a message, no level and the old record.
        if (written.outcome.error != NoError) {
            QVERIFY2(written.outcome.error == OtherError || written.outcome.error == AccessError,
                     where.constData());
            QVERIFY2(!written.outcome.message.isEmpty(), where.constData());
            QVERIFY2(written.level == UnknownSecurityLevel, where.constData());
            QVERIFY2(fixture.storedRecord(key) == record, where.constData());
        }
        HostPlatform::authenticateUser();
        QByteArray data;
        const Outcome readBack = fixture.read(service, key, &data);
        const QByteArray expected = written.outcome.error == NoError ? newData : earlierData;
        // Three endings are possible: success gives the new data, failure over an existing entry
        // the earlier data, and failure on a new entry EntryNotFound, as without a record there is
        // nothing to read even if a key pair was already made.
        if (existing || written.outcome.error == NoError)
            QVERIFY2(readBack.error == NoError && data == expected, where.constData());
        else
            QVERIFY2(readBack.error == EntryNotFound, where.constData());
    }
}

QTEST_GUILESS_MAIN(tst_KeyProtection)
#include "tst_keyprotection.moc"
