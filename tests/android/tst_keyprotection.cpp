// SPDX-License-Identifier: BSD-3-Clause
#include "backendfixture.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QThread>

// Key protection on the host device: what each option asks of the keystore,
// how the keystore then refuses the key, and how the jobs report it.

using namespace Credvault;

namespace {

// One entry serves all the tests. Its alias in the keystore is the service, a slash and the key,
// "guarded/token", which is what the checks of aliases() compare with.
const QString service = QStringLiteral("guarded");
const QString key = QStringLiteral("token");
// The two values differ so that a read tells which write the stored entry comes from: a refused or
// failed second write must leave the earlier one readable.
const QByteArray earlierData("the earlier secret");
const QByteArray newData("the new secret");

// What a write job reports when it is done. The level stays unknown for a failed write and for one
// that asked for no protection.
struct Written
{
    Outcome outcome;
    KeySecurityLevel level = UnknownSecurityLevel;
};

// Turns an outcome into text, so that a failed QCOMPARE prints the error number and the message
// instead of a bare mismatch. A message that comes with NoError is dropped, and the finished count
// is not part of the text: a test that cares about it checks it separately, as faultSweep() does.
QString describe(const Outcome &outcome)
{
    if (outcome.error == NoError)
        return QStringLiteral("no error");
    // The message goes in last, so a percent sign and digit inside it is not taken for a
    // placeholder.
    return QStringLiteral("%1 \"%2\"").arg(int(outcome.error)).arg(outcome.message);
}

// The protection calls of a key pair that the write of the row makes.
const QString madeWithoutOptions;
// The 30 is the default validity of the first write() overload. The overload that takes settings
// sets no validity, so this text also expects the job's own default to be 30.
const QString madeForAuthentication =
    QStringLiteral("setUserAuthenticationRequired(true) setUserAuthenticationParameters(30, 3)");
const QString madeForUnlockedDevice = QStringLiteral("setUnlockedDeviceRequired(true)");

// How a key pair of a protected write is left without an entry that uses it.
enum class LeftBy { FaultAfterGeneration, DeletedDuringWork };

} // namespace

// QFETCH and addColumn need the enum as a metatype. The macro specializes a Qt template and has to
// stand outside the unnamed namespace.
Q_DECLARE_METATYPE(LeftBy)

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
    void entryWithoutKeyRecord_data();
    void entryWithoutKeyRecord();
    void invalidatedKeyPair_data();
    void invalidatedKeyPair();
    void failedWriteOverAnInvalidatedKeyPair_data();
    void failedWriteOverAnInvalidatedKeyPair();
    void leftoverKeyPair_data();
    void leftoverKeyPair();
    void generatorFaults_data();
    void generatorFaults();
    void keyDirectoryKeepsConditions();
    void javaCalls_data();
    void javaCalls();
    void faultSweep_data();
    void faultSweep();
    void failedWriteShapesNoLaterWrite_data();
    void failedWriteShapesNoLaterWrite();

private:
    // The third argument picks the overload: an int is a validity, a QSettings pointer is where
    // the entry goes. A call with two arguments takes this one, with the fixture's settings and 30
    // seconds.
    Written write(const QByteArray &data, KeyProtection protection, int validity = 30);
    Written write(const QByteArray &data, KeyProtection protection, QSettings *settings);
    // Unlike fixture.read(), this takes the settings to read from, which leftoverKeyPair() needs
    // when it works without the fixture's.
    Outcome read(QSettings *settings, QByteArray *data = nullptr);

    // Shared by the tests and reset by init(), so no row sees an entry that another row stored in
    // its settings.
    BackendFixture fixture;
};

// QTest calls this before each test row. faultSweep() also calls it itself, at the start of each
// round, since one row there runs many writes that must not see each other's state.
void tst_KeyProtection::init()
{
    fixture.reset(QStringLiteral("protection"));
    HostPlatform::resetDevice();
}

// Runs after a row even when a QCOMPARE returned from the middle of it, so it undoes the switches
// again that the tests reset themselves. Whatever new switch a test turns on belongs here too, or
// one failure spreads to the rows after it.
void tst_KeyProtection::cleanup()
{
    HostPlatform::failJavaCall(0);
    HostPlatform::setJavaCallCounting(false);
    HostPlatform::clearFaults();
    HostPlatform::resetDevice();
    // After an early return the directory is still set, although the QTemporaryDir that held it
    // went with the test function's locals.
    HostPlatform::setKeyDirectory(QString());
    // leftoverKeyPair() turns background execution on. This goes back to the mode the environment
    // chose for the whole run; an unset or non-numeric variable counts as 0, which means off.
    setBackgroundExecution(qEnvironmentVariableIntValue("CREDVAULT_TEST_BACKGROUND") != 0);
}

Written tst_KeyProtection::write(const QByteArray &data, KeyProtection protection, int validity)
{
    WritePasswordJob job(service);
    job.setKey(key);
    job.setBinaryData(data);
    job.setSettings(fixture.settings.get());
    job.setKeyProtection(protection);
    // Set whatever the protection is. Rows without RequireUserAuthentication pass 30 as well and
    // expect no validity call in the generated key's parameters.
    job.setUserAuthenticationValidity(validity);
    Written written;
    written.outcome = run(job);
    // Read only after run() has returned, because the level is a result of the write.
    written.level = job.keySecurityLevel();
    return written;
}

// A null settings object: the service's own settings.
Written tst_KeyProtection::write(const QByteArray &data, KeyProtection protection, QSettings *settings)
{
    WritePasswordJob job(service);
    job.setKey(key);
    job.setBinaryData(data);
    job.setSettings(settings);
    job.setKeyProtection(protection);
    Written written;
    written.outcome = run(job);
    written.level = job.keySecurityLevel();
    return written;
}

Outcome tst_KeyProtection::read(QSettings *settings, QByteArray *data)
{
    // Goes through a job with the given settings. The value is copied out on failure too, so a
    // caller can check that a refused read hands out nothing; without a pointer it is skipped.
    ReadPasswordJob job(service);
    job.setKey(key);
    job.setSettings(settings);
    const Outcome outcome = run(job);
    if (data)
        *data = job.binaryData();
    return outcome;
}

void tst_KeyProtection::options_data()
{
    QTest::addColumn<KeyProtection>("protection");
    QTest::addColumn<int>("validity");
    QTest::addColumn<int>("apiLevel");
    QTest::addColumn<bool>("strongBox");
    // One string for each attempt to generate a key pair, in order, holding the protection calls
    // made on its builder separated by spaces. The comparison is of text, so the order of the
    // calls counts as well.
    QTest::addColumn<QStringList>("generations");
    QTest::addColumn<KeySecurityLevel>("level");

    // Marks an attempt that the generator refused. The attempt stays in the list, which is how the
    // fallback rows show that two were made.
    const QString failed = QStringLiteral(" -> failed");
    QTest::newRow("unlocked device") << KeyProtection(RequireUnlockedDevice) << 30 << 34 << false
                                     << QStringList {QStringLiteral("setUnlockedDeviceRequired(true)")}
                                     << TrustedEnvironmentKey;
    // 45 rather than the default 30 shows that the job's own validity reaches the key's
    // parameters.
    QTest::newRow("authentication, API 34")
        << KeyProtection(RequireUserAuthentication) << 45 << 34 << false
        << QStringList {QStringLiteral(
               "setUserAuthenticationRequired(true) setUserAuthenticationParameters(45, 3)")}
        << TrustedEnvironmentKey;
    // setUserAuthenticationParameters exists from API level 30 on, so at 29 the same request has
    // to go through the older call, which takes only the seconds.
    QTest::newRow("authentication, API 29")
        << KeyProtection(RequireUserAuthentication) << 45 << 29 << false
        << QStringList {QStringLiteral(
               "setUserAuthenticationRequired(true) setUserAuthenticationValidityDurationSeconds(45)")}
        << TrustedEnvironmentKey;
    // A negative validity becomes the shortest window, 1 second. Passing -5 on, or cutting it off
    // at 0, could turn the window into something else: 0 asks for authentication at every use, and
    // the older call uses -1 for that.
    QTest::newRow("authentication, validity below 0")
        << KeyProtection(RequireUserAuthentication) << -5 << 34 << false
        << QStringList {QStringLiteral(
               "setUserAuthenticationRequired(true) setUserAuthenticationParameters(1, 3)")}
        << TrustedEnvironmentKey;
    // A validity of 0 asks for authentication at every use instead of a time window. The second
    // argument changes with it, from 3 to 2.
    QTest::newRow("every use, API 34")
        << KeyProtection(RequireUserAuthentication) << 0 << 34 << false
        << QStringList {QStringLiteral(
               "setUserAuthenticationRequired(true) setUserAuthenticationParameters(0, 2)")}
        << TrustedEnvironmentKey;
    // The older call has no 0 for every use: it spells it -1, so the job's 0 must be translated
    // and not passed through.
    QTest::newRow("every use, API 29")
        << KeyProtection(RequireUserAuthentication) << 0 << 29 << false
        << QStringList {QStringLiteral(
               "setUserAuthenticationRequired(true) setUserAuthenticationValidityDurationSeconds(-1)")}
        << TrustedEnvironmentKey;
    QTest::newRow("StrongBox") << KeyProtection(PreferStrongBox) << 30 << 34 << true
                               << QStringList {QStringLiteral("setIsStrongBoxBacked(true)")} << StrongBoxKey;
    QTest::newRow("StrongBox, API 30")
        << KeyProtection(PreferStrongBox) << 30 << 30 << true
        << QStringList {QStringLiteral("setIsStrongBoxBacked(true)")} << StrongBoxKey;
    // The second attempt drops StrongBox and nothing else. The unlocked device was required, not
    // preferred, so it must appear in both strings.
    QTest::newRow("no StrongBox falls back")
        << (PreferStrongBox | RequireUnlockedDevice) << 30 << 34 << false
        << QStringList {QStringLiteral("setUnlockedDeviceRequired(true) setIsStrongBoxBacked(true)") + failed,
                        QStringLiteral("setUnlockedDeviceRequired(true)")}
        << TrustedEnvironmentKey;
    // API level 28 is the first with both setUnlockedDeviceRequired and setIsStrongBoxBacked. The
    // row pins the order of the calls: unlocked device, authentication, its validity, then
    // StrongBox, and the retry repeats the first three.
    QTest::newRow("all, API 28")
        << (PreferStrongBox | RequireUnlockedDevice | RequireUserAuthentication) << 10 << 28 << false
        << QStringList {QStringLiteral(
                            "setUnlockedDeviceRequired(true) setUserAuthenticationRequired(true) "
                            "setUserAuthenticationValidityDurationSeconds(10) setIsStrongBoxBacked(true)")
                            + failed,
                        QStringLiteral("setUnlockedDeviceRequired(true) setUserAuthenticationRequired(true) "
                                       "setUserAuthenticationValidityDurationSeconds(10)")}
        << TrustedEnvironmentKey;
    // StrongBox is available here, yet nothing asks for it: one attempt without protection calls,
    // and the job reports no level.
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

    // The device has to be set up before the write, since the write chooses its calls by the API
    // level and finds out about StrongBox while it generates the key.
    HostPlatform::setApiLevel(apiLevel);
    HostPlatform::setStrongBoxAvailable(strongBox);
    const Written written = write(newData, protection, validity);
    QCOMPARE(describe(written.outcome), describe(Outcome()));
    QCOMPARE(written.level, level);
    // The list holds the attempts since init() reset the device, so an extra generation fails the
    // row as surely as a wrong parameter.
    QCOMPARE(HostPlatform::keyGenerations(), generations);

    // Comes after the write and right before the read: in the row with validity -5 the window is
    // only 1 second long.
    HostPlatform::authenticateUser();
    // Answers the prompt of a key for every use; no other read shows one.
    HostPlatform::answerNextPrompt(HostPlatform::PromptAnswer::Biometric);
    QByteArray data;
    QCOMPARE(describe(fixture.read(service, key, &data)), describe(Outcome()));
    QCOMPARE(data, newData);
    // The validity alone decides, because the rows with 0 all ask for user authentication. With a
    // window the earlier authentication is enough, and a prompt would be one too many.
    QCOMPARE(HostPlatform::promptsShown(), validity == 0 ? 1 : 0);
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
    // A refused read hands out no part of the value.
    QVERIFY(data.isEmpty());
    // A Java exception left pending would upset the next JNI call, far from the read that caused
    // it.
    QVERIFY(!BridgeTestSupport::exceptionPending());

    // The public key wraps the record's key: writing needs no unlocked device.
    const Written whileLocked = write(newData, RequireUnlockedDevice);
    QCOMPARE(describe(whileLocked.outcome), describe(Outcome()));
    // The level is also reported while the device is locked: asking the keystore about a key is
    // not a use of it.
    QCOMPARE(whileLocked.level, TrustedEnvironmentKey);

    HostPlatform::setDeviceLocked(false);
    QCOMPARE(describe(fixture.read(service, key, &data)), describe(Outcome()));
    // The new value shows that the write made under the lock really replaced the entry; the
    // refused read before it had no lasting effect.
    QCOMPARE(data, newData);
}

void tst_KeyProtection::authenticationWindow()
{
    // The shortest window, so the test can wait for its end. The read that follows an
    // authentication has to finish within this second.
    QCOMPARE(write(newData, RequireUserAuthentication, 1).outcome.error, NoError);
    QByteArray data;
    // Nobody has authenticated yet.
    QCOMPARE(fixture.read(service, key, &data).error, UserAuthenticationRequired);

    HostPlatform::authenticateUser();
    QCOMPARE(describe(fixture.read(service, key, &data)), describe(Outcome()));
    QCOMPARE(data, newData);

    // 1200 ms is past the 1 second window with some room to spare.
    QThread::msleep(1200);
    // Without this the value of the successful read would still be here, and the check for an
    // empty value below would say nothing about the refused one.
    data.clear();
    QCOMPARE(fixture.read(service, key, &data).error, UserAuthenticationRequired);
    QVERIFY(data.isEmpty());

    // An expired window is not an invalidated key: another authentication opens it again and the
    // value is intact.
    HostPlatform::authenticateUser();
    QCOMPARE(describe(fixture.read(service, key, &data)), describe(Outcome()));
    QCOMPARE(data, newData);
}

void tst_KeyProtection::lockScreenRemoved()
{
    QCOMPARE(write(earlierData, RequireUserAuthentication).outcome.error, NoError);
    const QByteArray record = fixture.storedRecord(key);
    // Removing the lock screen ends the key for good. The authentication right after it shows that
    // the error is then KeyPermanentlyInvalidated and not a request to authenticate, which the
    // user could never satisfy.
    HostPlatform::setSecureLockScreen(false);
    HostPlatform::authenticateUser();

    const Outcome invalidated = fixture.read(service, key);
    QCOMPARE(invalidated.error, KeyPermanentlyInvalidated);
    QCOMPARE(
        invalidated.message,
        QStringLiteral("The entry's key was invalidated when the secure lock screen was removed or reset; "
                       "delete the entry and store it again"));
    // The read only reports. Record and alias both stay, so the entry keeps giving this answer
    // until someone deletes it or writes over it.
    QCOMPARE(fixture.storedRecord(key), record);
    QCOMPARE(HostPlatform::aliases(), QStringList {service + QLatin1Char('/') + key});

    // Deleting needs no use of the key, so it works on an invalidated one and takes the key pair
    // along with the record.
    QCOMPARE(describe(fixture.remove(service, key)), describe(Outcome()));
    QVERIFY(HostPlatform::aliases().isEmpty());

    // Without a secure lock screen, such a key cannot be made at all.
    const Outcome noLockScreen = write(newData, RequireUserAuthentication).outcome;
    QCOMPARE(noLockScreen.error, OtherError);
    QCOMPARE(noLockScreen.message,
             QStringLiteral("Could not generate new private key: user authentication needs a "
                            "secure lock screen on the device"));
    // The key pair comes before the record: when it cannot be made, nothing is stored.
    QVERIFY(fixture.storedRecord(key).isEmpty());

    // The refused write must not block the entry. With a lock screen back, the same write succeeds
    // and its value can be read.
    HostPlatform::setSecureLockScreen(true);
    QCOMPARE(describe(write(newData, RequireUserAuthentication).outcome), describe(Outcome()));
    HostPlatform::authenticateUser();
    QByteArray data;
    QCOMPARE(describe(fixture.read(service, key, &data)), describe(Outcome()));
    QCOMPARE(data, newData);
}

void tst_KeyProtection::existingKeyPair_data()
{
    // The first write uses "made" and its validity, the second "asked" and its own. "refused" says
    // whether the second is turned away, and "level" is what that second write reports.
    QTest::addColumn<KeyProtection>("made");
    QTest::addColumn<int>("madeValidity");
    QTest::addColumn<KeyProtection>("asked");
    QTest::addColumn<int>("askedValidity");
    QTest::addColumn<bool>("strongBox");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<KeySecurityLevel>("level");
    QTest::addColumn<int>("apiLevel");

    // The column holds the flags type and QTest compares types exactly, so bare enumerators would
    // not fit. The typed constants keep the rows short.
    const KeyProtection none = NoKeyProtection;
    const KeyProtection authentication = RequireUserAuthentication;
    const KeyProtection unlocked = RequireUnlockedDevice;
    const KeyProtection strongBox = PreferStrongBox;
    QTest::newRow("unprotected, now authentication")
        << none << 30 << authentication << 30 << false << true << UnknownSecurityLevel << 34;
    // The validity is part of the protection: a key made for 30 seconds cannot serve a write that
    // asks for 60.
    QTest::newRow("authentication, now another validity")
        << authentication << 30 << authentication << 60 << false << true << UnknownSecurityLevel << 34;
    // Two things differ here: StrongBox is no longer asked for and the unlocked device is new. The
    // row for API 30 further down keeps the unlocked device on both sides, so there StrongBox
    // alone is the difference.
    QTest::newRow("StrongBox, now without")
        << strongBox << 30 << unlocked << 30 << true << true << UnknownSecurityLevel << 34;
    // A write without options asks nothing of the key pair, so it accepts one made with protection
    // and goes on using it. It reports no level.
    QTest::newRow("authentication, now without options")
        << authentication << 30 << none << 30 << false << false << UnknownSecurityLevel << 34;
    QTest::newRow("authentication, the same again")
        << authentication << 30 << authentication << 30 << false << false << TrustedEnvironmentKey << 34;
    // The first write asked for StrongBox and fell back. The second is compared with what was
    // asked then, not with where the key ended up; otherwise repeating the very same write would
    // be refused.
    QTest::newRow("StrongBox preferred where there is none, again")
        << strongBox << 30 << strongBox << 30 << false << false << TrustedEnvironmentKey << 34;
    // Before API level 31 the keystore does not tell a StrongBox key from
    // one in the trusted environment, nor, at any level, whether a key needs
    // an unlocked device: what the key pair was made with is on record.
    QTest::newRow("StrongBox, again, API 30")
        << strongBox << 30 << strongBox << 30 << true << false << StrongBoxKey << 30;
    QTest::newRow("StrongBox, again, API 34")
        << strongBox << 30 << strongBox << 30 << true << false << StrongBoxKey << 34;
    QTest::newRow("StrongBox, now without, API 30")
        << (strongBox | unlocked) << 30 << unlocked << 30 << true << true << UnknownSecurityLevel << 30;
    QTest::newRow("unprotected, now unlocked device")
        << none << 30 << unlocked << 30 << false << true << UnknownSecurityLevel << 34;
    QTest::newRow("authentication, now also unlocked device")
        << authentication << 30 << (authentication | unlocked) << 30 << false << true << UnknownSecurityLevel
        << 34;
    QTest::newRow("unlocked device, now StrongBox preferred instead")
        << unlocked << 30 << strongBox << 30 << false << true << UnknownSecurityLevel << 34;
    QTest::newRow("unlocked device, the same again, API 28")
        << unlocked << 30 << unlocked << 30 << false << false << TrustedEnvironmentKey << 28;
    QTest::newRow("unlocked device, now without options")
        << unlocked << 30 << none << 30 << false << false << UnknownSecurityLevel << 34;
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
    QFETCH(int, apiLevel);

    HostPlatform::setApiLevel(apiLevel);
    HostPlatform::setStrongBoxAvailable(strongBox);
    QCOMPARE(write(earlierData, made, madeValidity).outcome.error, NoError);
    const QByteArray record = fixture.storedRecord(key);
    // Taken between the two writes: accepted or refused, the second must not generate a key pair.
    const int generated = HostPlatform::generatedKeyPairCount();

    const Written written = write(newData, asked, askedValidity);
    QCOMPARE(written.level, level);
    QCOMPARE(HostPlatform::generatedKeyPairCount(), generated);
    // Some rows made a key that needs it. Both outcomes are read back, since a refusal has to
    // leave the earlier entry readable and not just unchanged on paper.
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

void tst_KeyProtection::entryWithoutKeyRecord_data()
{
    QTest::addColumn<KeyProtection>("asked");
    QTest::addColumn<bool>("refused");

    QTest::newRow("without options") << KeyProtection(NoKeyProtection) << false;
    QTest::newRow("authentication again") << KeyProtection(RequireUserAuthentication) << false;
    // The keystore can report that authentication is required but not that an unlocked device is.
    // With the record gone the latter counts as not set, so asking for it is asking for another
    // protection.
    QTest::newRow("now also unlocked device") << (RequireUserAuthentication | RequireUnlockedDevice) << true;
}

// An entry whose settings hold no record of its key pair's making, as entries
// stored before there was one: it reads as before, and counts as made
// without what the keystore cannot tell.
void tst_KeyProtection::entryWithoutKeyRecord()
{
    QFETCH(KeyProtection, asked);
    QFETCH(bool, refused);

    QCOMPARE(write(earlierData, RequireUserAuthentication).outcome.error, NoError);
    // Guards the test itself: if the record were stored under another name, the remove() below
    // would do nothing and the rows would pass without testing an entry that lacks it.
    QVERIFY(fixture.settings->contains(key + QStringLiteral("/protection")));
    fixture.settings->remove(key + QStringLiteral("/protection"));
    fixture.settings->sync();
    // The 30 second window opened here covers both reads of this test.
    HostPlatform::authenticateUser();
    QByteArray data;
    QCOMPARE(describe(fixture.read(service, key, &data)), describe(Outcome()));
    QCOMPARE(data, earlierData);

    const int generated = HostPlatform::generatedKeyPairCount();
    // Uses the default validity of 30, the same as the first write, so "authentication again"
    // matches what the keystore reports and is accepted.
    const Written written = write(newData, asked);
    QCOMPARE(HostPlatform::generatedKeyPairCount(), generated);
    QCOMPARE(describe(fixture.read(service, key, &data)), describe(Outcome()));
    if (refused) {
        QCOMPARE(written.outcome.error, OtherError);
        QCOMPARE(data, earlierData);
    } else {
        QCOMPARE(describe(written.outcome), describe(Outcome()));
        QCOMPARE(data, newData);
    }
}

void tst_KeyProtection::invalidatedKeyPair_data()
{
    QTest::addColumn<KeyProtection>("asked");
    QTest::addColumn<QString>("generation");

    QTest::newRow("without options") << KeyProtection(NoKeyProtection) << madeWithoutOptions;
    QTest::newRow("authentication again")
        << KeyProtection(RequireUserAuthentication) << madeForAuthentication;
    // Over a usable key pair this change of protection would be refused, as existingKeyPair()
    // shows. An invalidated one protects nothing readable any more, so the write may replace it
    // with whatever it asks for.
    QTest::newRow("unlocked device instead") << KeyProtection(RequireUnlockedDevice) << madeForUnlockedDevice;
}

// The secure lock screen was removed and set up again: the entry's key pair
// can never be used again, and with it the stored value. A write replaces it
// with a key pair made for the write.
void tst_KeyProtection::invalidatedKeyPair()
{
    QFETCH(KeyProtection, asked);
    QFETCH(QString, generation);

    QCOMPARE(write(earlierData, RequireUserAuthentication).outcome.error, NoError);
    // Off and on again: the key stays invalid although the device has a secure lock screen once
    // more. The lock screen is needed again for the row that asks for authentication.
    HostPlatform::setSecureLockScreen(false);
    HostPlatform::setSecureLockScreen(true);
    QCOMPARE(fixture.read(service, key).error, KeyPermanentlyInvalidated);

    const int generated = HostPlatform::generatedKeyPairCount();
    const Written written = write(newData, asked);
    QCOMPARE(describe(written.outcome), describe(Outcome()));
    // Exactly one more, against none for a write over a usable key pair.
    QCOMPARE(HostPlatform::generatedKeyPairCount(), generated + 1);
    // Only the options of the new write count; nothing is carried over from the key pair that was
    // replaced.
    QCOMPARE(HostPlatform::keyGenerations().constLast(), generation);

    QByteArray data;
    if (asked.testFlag(RequireUserAuthentication)) {
        // This error, in place of KeyPermanentlyInvalidated, shows that the read meets the new
        // key. Nobody has authenticated so far, so the other rows must read without it.
        QCOMPARE(fixture.read(service, key).error, UserAuthenticationRequired);
        HostPlatform::authenticateUser();
    }
    QCOMPARE(describe(fixture.read(service, key, &data)), describe(Outcome()));
    QCOMPARE(data, newData);
}

void tst_KeyProtection::failedWriteOverAnInvalidatedKeyPair_data()
{
    QTest::addColumn<bool>("lockScreenBack");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<KeyProtection>("asked");

    // No fault is injected here: the missing lock screen alone makes the generator refuse a key
    // that needs authentication.
    QTest::newRow("no secure lock screen now")
        << false << QString() << KeyProtection(RequireUserAuthentication);
    QTest::newRow("initialize fails")
        << true << QStringLiteral("KeyPairGenerator.initialize") << KeyProtection(RequireUnlockedDevice);
    QTest::newRow("generateKeyPair fails")
        << true << QStringLiteral("KeyPairGenerator.generateKeyPair") << KeyProtection(NoKeyProtection);
}

// A write that cannot make the key pair to replace an invalidated one leaves
// the entry as it was: listed, and its read says why it cannot be read.
void tst_KeyProtection::failedWriteOverAnInvalidatedKeyPair()
{
    QFETCH(bool, lockScreenBack);
    QFETCH(QString, fault);
    QFETCH(KeyProtection, asked);

    QCOMPARE(write(earlierData, RequireUserAuthentication).outcome.error, NoError);
    HostPlatform::setSecureLockScreen(false);
    // For the first row this sets false a second time and the lock screen stays away; the other
    // rows get it back, so that only the injected fault can fail their write.
    HostPlatform::setSecureLockScreen(lockScreenBack);
    // Injected after the first write, which needs the generator to work.
    if (!fault.isEmpty())
        HostPlatform::injectFault(fault, HostPlatform::Fault::Throw);
    QCOMPARE(write(newData, asked).outcome.error, OtherError);
    HostPlatform::clearFaults();

    QStringList keys;
    QCOMPARE(fixture.list(service, fixture.settings.get(), &keys).error, NoError);
    // Still listed: the old record may go only once there is a new key pair to store the value
    // with. Removing it earlier would turn a failed write into a lost entry.
    QCOMPARE(keys, QStringList {key});
    QCOMPARE(fixture.read(service, key).error, KeyPermanentlyInvalidated);
}

void tst_KeyProtection::leftoverKeyPair_data()
{
    QTest::addColumn<LeftBy>("leftBy");
    QTest::addColumn<bool>("callersSettings");
    QTest::addColumn<KeyProtection>("later");
    QTest::addColumn<QString>("generation");

    // Two ways to leave the key pair, two places for the settings and two later writes make eight
    // rows.
    for (const LeftBy leftBy : {LeftBy::FaultAfterGeneration, LeftBy::DeletedDuringWork}) {
        const char *by = leftBy == LeftBy::FaultAfterGeneration ? "failed write" : "deleted write";
        for (const bool callers : {true, false}) {
            const char *settings = callers ? "caller's settings" : "own settings";
            QTest::addRow("%s, %s, then without options", by, settings)
                << leftBy << callers << KeyProtection(NoKeyProtection) << madeWithoutOptions;
            QTest::addRow("%s, %s, then unlocked device", by, settings)
                << leftBy << callers << KeyProtection(RequireUnlockedDevice) << madeForUnlockedDevice;
        }
    }
}

// A write that asked for user authentication made its key pair and then
// stored nothing. The entry is missing, and the key pair must not shape the
// entry's next write.
void tst_KeyProtection::leftoverKeyPair()
{
    QFETCH(LeftBy, leftBy);
    QFETCH(bool, callersSettings);
    QFETCH(KeyProtection, later);
    QFETCH(QString, generation);

    // A null pointer makes the jobs use the service's own settings, which the fixture's settings
    // object does not stand for.
    QSettings *const settings = callersSettings ? fixture.settings.get() : nullptr;
    // A row that fails returns before the clear at its end, so the service's own settings are
    // emptied here as well.
    QSettings(service, QString()).clear();
    if (leftBy == LeftBy::FaultAfterGeneration) {
        // The write asks for the public key after it has generated the pair, so a failure here
        // leaves the pair in the keystore and no record beside it.
        HostPlatform::injectFault(QStringLiteral("Certificate.getPublicKey"), HostPlatform::Fault::Throw);
        QCOMPARE_NE(write(earlierData, RequireUserAuthentication, settings).outcome.error, NoError);
        HostPlatform::clearFaults();
    } else {
        // Only with the work on another thread can the job be deleted while the write is still
        // going on.
        setBackgroundExecution(true);
        // The QPointer becomes null if the job goes on its own, which the QVERIFY below would
        // catch. The job must still exist when it is deleted, or this would not be a write cut
        // short.
        QPointer<WritePasswordJob> job = new WritePasswordJob(service);
        job->setKey(key);
        job->setBinaryData(earlierData);
        job->setSettings(settings);
        job->setKeyProtection(RequireUserAuthentication);
        job->start();
        // Its turn: the key pair is made on the worker, and the job goes.
        QCoreApplication::processEvents();
        QVERIFY(job);
        delete job;
    }
    // Runs once the work of a deleted write is over.
    QCOMPARE(read(settings).error, EntryNotFound);
    // These two checks make sure the starting state is the intended one: a key pair made for
    // authentication exists under the entry's alias, with no entry. Without them the rest could
    // pass with nothing left over.
    QCOMPARE(HostPlatform::keyGenerations().constLast(), madeForAuthentication);
    QCOMPARE(HostPlatform::aliases(), QStringList {service + QLatin1Char('/') + key});

    const Written written = write(newData, later, settings);
    QCOMPARE(describe(written.outcome), describe(Outcome()));
    // A write over an existing entry would have kept its key pair. Here there is no entry, so the
    // write makes its own pair with just the options of "later".
    QCOMPARE(HostPlatform::keyGenerations().constLast(), generation);
    // Nobody has authenticated.
    QByteArray data;
    QCOMPARE(describe(read(settings, &data)), describe(Outcome()));
    QCOMPARE(data, newData);
    // Locking the device tells the two kinds of later write apart: a key made for the unlocked
    // device now refuses, and one made without options still reads. So the new protection is in
    // force, not merely recorded.
    HostPlatform::setDeviceLocked(true);
    QCOMPARE(read(settings).error,
             later.testFlag(RequireUnlockedDevice) ? UserAuthenticationRequired : NoError);
    QSettings(service, QString()).clear();
}

void tst_KeyProtection::generatorFaults_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<KeyProtection>("protection");
    QTest::addColumn<bool>("strongBox");
    // A null message means that the write is expected to succeed in spite of the fault.
    QTest::addColumn<QString>("message");

    const KeyProtection authentication = RequireUserAuthentication;
    // The lock screen is in place in these rows. The message that blames it, seen in
    // lockScreenRemoved(), must not be used for other failures of the same step.
    QTest::newRow("initialize, authentication")
        << QStringLiteral("KeyPairGenerator.initialize") << authentication << false
        << QStringLiteral("Could not initialize private key generator");
    QTest::newRow("initialize, unlocked device")
        << QStringLiteral("KeyPairGenerator.initialize") << KeyProtection(RequireUnlockedDevice) << false
        << QStringLiteral("Could not initialize private key generator");
    QTest::newRow("generateKeyPair, authentication")
        << QStringLiteral("KeyPairGenerator.generateKeyPair") << authentication << false
        << QStringLiteral("Could not generate new private key");
    // Any failure in StrongBox gets one more try without it.
    QTest::newRow("initialize in StrongBox, authentication")
        << QStringLiteral("KeyPairGenerator.initialize") << (PreferStrongBox | authentication) << true
        << QString();
}

// A failure of the key pair generator names the step, not a missing lock screen.
void tst_KeyProtection::generatorFaults()
{
    QFETCH(QString, operation);
    QFETCH(KeyProtection, protection);
    QFETCH(bool, strongBox);
    QFETCH(QString, message);

    HostPlatform::setStrongBoxAvailable(strongBox);
    HostPlatform::injectFault(operation, HostPlatform::Fault::Throw);
    const Written written = write(newData, protection);
    // The expected outcome is compared through describe(), so error and message have to match
    // while the finished count does not matter here.
    const Outcome expected = message.isNull() ? Outcome() : Outcome {OtherError, message, 1};
    QCOMPARE(describe(written.outcome), describe(expected));
    QVERIFY(!BridgeTestSupport::exceptionPending());
}

// Key files keep what the key pair was made with, across a reload.
void tst_KeyProtection::keyDirectoryKeepsConditions()
{
    QTemporaryDir base;
    const QString directory = base.filePath(QStringLiteral("keys"));
    QVERIFY(HostPlatform::setKeyDirectory(directory));
    const Outcome written = write(newData, RequireUserAuthentication).outcome;
    // Dropping the directory and setting it again makes the keys come from the files, not from
    // what the first write left in memory.
    QVERIFY(HostPlatform::setKeyDirectory(QString()));
    QVERIFY(HostPlatform::setKeyDirectory(directory));
    // The refusal is the point: a key that lost its conditions in the files would read at once.
    const Outcome refused = fixture.read(service, key);
    HostPlatform::authenticateUser();
    QByteArray data;
    const Outcome read = fixture.read(service, key, &data);
    // The directory is let go before the first QCOMPARE can return, while the temporary directory
    // still exists. That is why the outcomes are collected first and compared afterwards.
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
    QTest::addColumn<KeyProtection>("earlier");
    QTest::addColumn<int>("apiLevel");
    // Written as sums, so that a changed count points to the step behind it. The base is 24 calls
    // for a new entry and 17 for an existing one.
    QTest::addColumn<int>("calls");

    const KeyProtection none = NoKeyProtection;
    const KeyProtection unlocked = RequireUnlockedDevice;
    const KeyProtection authentication = RequireUserAuthentication;
    // Without options, a write makes the calls it always made.
    QTest::newRow("none, new entry") << none << false << none << 34 << 24;
    QTest::newRow("none, existing entry") << none << true << none << 34 << 17;
    // Any protection reads the key's level: getPrivateKey, KeyFactory.getInstance,
    // getKeySpec and getSecurityLevel (isInsideSecureHardware before API 31);
    // and the public key's encoding for the key pair's record.
    QTest::newRow("unlocked device, new entry") << unlocked << false << none << 34 << 24 + 1 + 4 + 1;
    // One call more than for the unlocked device, since authentication takes two setters: 24 + 2 +
    // 4 + 1 = 31 against 30.
    QTest::newRow("authentication, new entry") << authentication << false << none << 34 << 24 + 2 + 4 + 1;
    QTest::newRow("authentication, new entry, API 29")
        << authentication << false << none << 29 << 24 + 2 + 4 + 1;
    // No StrongBox: the failed generation, then a whole new builder, its
    // parameters and another generation.
    QTest::newRow("StrongBox, new entry, falling back")
        << KeyProtection(PreferStrongBox) << false << none << 34 << 24 + 1 + 6 + 4 + 1;
    // An existing key pair is checked: isUserAuthenticationRequired, and its
    // validity when it requires authentication; one with conditions, whether
    // it can still be used: Cipher.getInstance and init.
    QTest::newRow("unlocked device, existing entry")
        << unlocked << true << unlocked << 34 << 17 + 1 + 4 + 1 + 2;
    // 17 + 2 + 4 + 1 + 2 = 26: the 2 after the base are the authentication flag and its validity,
    // the last 2 the trial use of the cipher.
    QTest::newRow("authentication, existing entry")
        << authentication << true << authentication << 34 << 17 + 2 + 4 + 1 + 2;
    // No trial use here, 23 calls in all: a preference for StrongBox is no condition that could
    // later stop the key from being used.
    QTest::newRow("StrongBox, existing entry")
        << KeyProtection(PreferStrongBox) << true << KeyProtection(PreferStrongBox) << 34 << 17 + 1 + 4 + 1;
    // Without options over an entry made with them: its record is checked
    // against the public key, and whether the key pair can still be used.
    QTest::newRow("none, existing entry made with authentication")
        << none << true << authentication << 34 << 17 + 1 + 1 + 2;
}

void tst_KeyProtection::javaCalls()
{
    QFETCH(KeyProtection, protection);
    QFETCH(bool, existing);
    QFETCH(KeyProtection, earlier);
    QFETCH(int, apiLevel);
    QFETCH(int, calls);

    HostPlatform::setApiLevel(apiLevel);
    // The earlier write runs before the counter is reset, so only the write under test is counted.
    if (existing)
        QCOMPARE(write(earlierData, earlier).outcome.error, NoError);
    HostPlatform::resetJavaCallCount();
    HostPlatform::setJavaCallCounting(true);
    const Written written = write(newData, protection);
    HostPlatform::setJavaCallCounting(false);
    // Checked before the count, because a write that failed halfway would also make a different
    // number of calls and hide the real cause.
    QCOMPARE(describe(written.outcome), describe(Outcome()));
    // An exact count, so an added call fails the row too. A change to the write path that adds or
    // saves a Java call has to adjust the sums above.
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

    // Has no upper limit of its own. A write that makes 30 calls, say, is run 31 times: in the
    // last round nothing is left to fail, and the loop ends there.
    for (quint64 n = 1;; ++n) {
        // QTest calls init() once for the row, but a round must not find the entry or key pair of
        // the round before.
        init();
        if (existing)
            QCOMPARE(write(earlierData, protection).outcome.error, NoError);
        const QByteArray record = fixture.storedRecord(key);
        const int generated = HostPlatform::generatedKeyPairCount();

        // Armed only after the preparing write, so that n counts the calls of the write under
        // test.
        HostPlatform::failJavaCall(n);
        const Written written = write(newData, protection);
        // Both answers are fetched before the injection is switched off, and the reads below then
        // run undisturbed.
        const bool failed = HostPlatform::injectedJavaCallFailed();
        const QString call = HostPlatform::injectedJavaCall();
        HostPlatform::failJavaCall(0);
        // Names the failed call in the messages. The bytes are kept in a variable because QVERIFY2
        // takes a plain pointer into them.
        const QByteArray where =
            QStringLiteral("call %1 (%2): %3").arg(n).arg(call, describe(written.outcome)).toUtf8();

        QVERIFY2(!BridgeTestSupport::exceptionPending(), where.constData());
        QVERIFY2(written.outcome.finishedCount == 1, where.constData());
        // Holds for whichever call failed, the checks of the existing pair included: a failed
        // check must not be taken for an invalidated key, since a new pair would make the stored
        // value unreadable.
        if (existing)
            QVERIFY2(HostPlatform::generatedKeyPairCount() == generated, where.constData());
        // The injection found no call number n, so this write ran without a failure and has to
        // succeed.
        if (!failed) {
            QCOMPARE(describe(written.outcome), describe(Outcome()));
            break;
        }
        // A failed call need not fail the write: a StrongBox attempt, for one, is repeated without
        // it. When the write does succeed, the read below must return the new value.
        if (written.outcome.error != NoError) {
            QVERIFY2(written.outcome.error == OtherError || written.outcome.error == AccessError,
                     where.constData());
            QVERIFY2(!written.outcome.message.isEmpty(), where.constData());
            QVERIFY2(written.level == UnknownSecurityLevel, where.constData());
            // For a new entry both sides are the empty record from before the write, so this also
            // covers that nothing was stored.
            QVERIFY2(fixture.storedRecord(key) == record, where.constData());
        }
        HostPlatform::authenticateUser();
        QByteArray data;
        const Outcome readBack = fixture.read(service, key, &data);
        // Used only if there is an entry to read. A failed write over an existing entry leaves the
        // earlier value, and a failed write of a new one leaves nothing, hence EntryNotFound in
        // the last branch.
        const QByteArray expected = written.outcome.error == NoError ? newData : earlierData;
        if (existing || written.outcome.error == NoError)
            QVERIFY2(readBack.error == NoError && data == expected, where.constData());
        else
            QVERIFY2(readBack.error == EntryNotFound, where.constData());
    }
}

void tst_KeyProtection::failedWriteShapesNoLaterWrite_data()
{
    QTest::addColumn<bool>("invalidated");

    QTest::newRow("new entry") << false;
    QTest::newRow("entry with an invalidated key pair") << true;
}

// Each Java call of a write asking for user authentication fails in turn; a
// write without options follows. Whatever the failed write left behind in the
// keystore, the entry then reads without authentication.
void tst_KeyProtection::failedWriteShapesNoLaterWrite()
{
    QFETCH(bool, invalidated);

    // The state to start from is made once, and put back for each round: the
    // key directory's files and the settings' values.
    QTemporaryDir base;
    // The first directory is kept as the pattern and the second is the working copy, filled anew
    // for each round, so no round touches the state that the next one starts from.
    const QString initial = base.filePath(QStringLiteral("initial"));
    const QString keys = base.filePath(QStringLiteral("keys"));
    QVERIFY(HostPlatform::setKeyDirectory(initial));
    if (invalidated) {
        QCOMPARE(write(earlierData, RequireUserAuthentication).outcome.error, NoError);
        // Done while the directory is set: the rounds get the invalidated key pair from its files
        // and do not repeat these steps.
        HostPlatform::setSecureLockScreen(false);
        HostPlatform::setSecureLockScreen(true);
    }
    QVERIFY(HostPlatform::setKeyDirectory(QString()));
    // A snapshot of the settings that matches the key files: the record and the key pair have to
    // be put back together, or the entry would not belong to its key.
    QMap<QString, QVariant> values;
    for (const QString &name : fixture.settings->allKeys())
        values.insert(name, fixture.settings->value(name));
    const QStringList keyFiles = QDir(initial).entryList(QDir::Files);

    bool keystoreKeptChecked = false;
    for (quint64 n = 1;; ++n) {
        // In the first round there is no such directory yet, which removeRecursively() counts as
        // success.
        QVERIFY(QDir(keys).removeRecursively());
        QVERIFY(QDir().mkpath(keys));
        QVERIFY(QFile::setPermissions(keys, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        for (const QString &file : keyFiles)
            QVERIFY(QFile::copy(initial + QLatin1Char('/') + file, keys + QLatin1Char('/') + file));
        // Set only now, with the copied files in place for it to load.
        QVERIFY(HostPlatform::setKeyDirectory(keys));
        fixture.settings->clear();
        for (auto value = values.cbegin(); value != values.cend(); ++value)
            fixture.settings->setValue(value.key(), value.value());
        fixture.settings->sync();
        HostPlatform::resetDevice();
        const QStringList aliases = HostPlatform::aliases();
        // Compared again after the failing write. The aliases alone would not do: a pair that was
        // replaced keeps its alias, and only the count shows it.
        const int generated = HostPlatform::generatedKeyPairCount();

        HostPlatform::failJavaCall(n);
        const Written failing = write(earlierData, RequireUserAuthentication);
        const bool failed = HostPlatform::injectedJavaCallFailed();
        const QString call = HostPlatform::injectedJavaCall();
        HostPlatform::failJavaCall(0);
        // n has passed the last call of the write, so the calls have all had their turn.
        if (!failed)
            break;
        // The write got over the failed call and stored an entry that needs authentication. A
        // later write without options would rightly keep that key pair, so the check below does
        // not apply.
        if (failing.outcome.error == NoError)
            continue;
        // Failures that left the keystore as it was leave one and the same
        // state behind: it is looked at once.
        if (HostPlatform::aliases() == aliases && HostPlatform::generatedKeyPairCount() == generated) {
            // Rounds that fail before the keystore is changed would repeat the same check, so one
            // of them stands for the rest. Rounds that did change it are each checked.
            if (keystoreKeptChecked)
                continue;
            keystoreKeptChecked = true;
        }

        // Nobody authenticates between this write and the read. If it took over a pair left by the
        // failed write, the read would be refused.
        const Written later = write(newData, NoKeyProtection);
        QByteArray data;
        const Outcome readBack = fixture.read(service, key, &data);
        const QByteArray where =
            QStringLiteral("call %1 (%2): %3, then %4, read: %5")
                .arg(n)
                .arg(call, describe(failing.outcome), describe(later.outcome), describe(readBack))
                .toUtf8();
        QVERIFY2(later.outcome.error == NoError, where.constData());
        // The value is compared as well, since the failed write and the one before it both used
        // the earlier data.
        QVERIFY2(readBack.error == NoError && data == newData, where.constData());
    }
    // Lets go of the working copy before the temporary directory is removed at the end of the
    // function. After an early return cleanup() does it.
    QVERIFY(HostPlatform::setKeyDirectory(QString()));
}

// Runs the tests with a QCoreApplication, which the event processing in leftoverKeyPair() needs,
// and without a GUI. The moc file is included below because the Q_OBJECT class lives in this
// source file and not in a header.
QTEST_GUILESS_MAIN(tst_KeyProtection)
#include "tst_keyprotection.moc"
