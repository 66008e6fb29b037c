// SPDX-License-Identifier: BSD-3-Clause
#include "backendfixture.h"

#include <QEventLoop>
#include <QThread>
#include <QTimer>

// Entries whose key needs authentication for every use: the write, the system's
// prompt that each read shows, every way that prompt can end, and the job's
// deletion while it shows.

using namespace Credvault;
using Answer = HostPlatform::PromptAnswer;

namespace {

const QString service = QStringLiteral("peruse");
const QString key = QStringLiteral("token");
const QByteArray secret("the per-use secret");

// How the device differs from a new one before the read.
enum class Device {
    AsNew,
    NoSensor,
    BiometricEnrolled,
    LastBiometricRemoved,
    // The last biometric removed, then the entry written without options
    // through another settings file: the same alias.
    WrittenElsewhere,
    // The last biometric removed, then a write without options that replaced
    // the key pair by one for any use but failed before it stored its value.
    KeyPairReplaced,
};

QString describe(const Outcome &outcome)
{
    return QStringLiteral("%1 \"%2\" x%3")
        .arg(int(outcome.error))
        .arg(outcome.message)
        .arg(outcome.finishedCount);
}

} // namespace

Q_DECLARE_METATYPE(Answer)
Q_DECLARE_METATYPE(Device)

class tst_PerUseRead : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void outcomes_data();
    void outcomes();
    void promptTexts_data();
    void promptTexts();
    void credentialBeforeApi30();
    void writeWithoutBiometric();
    void protectionDiffers();
    void deletedWhilePromptShows();
    void restartFromFinished();
    void threadEndsWhilePromptShows();

private:
    Outcome write(UserAuthenticators authenticators = StrongBiometric);
    BackendFixture fixture;
};

void tst_PerUseRead::init()
{
    fixture.reset(QString::fromLatin1(QTest::currentTestFunction()));
    HostPlatform::resetDevice();
    HostPlatform::setApiLevel(34);
}

void tst_PerUseRead::cleanup()
{
    HostPlatform::resetDevice();
}

Outcome tst_PerUseRead::write(UserAuthenticators authenticators)
{
    WritePasswordJob job(service);
    job.setKey(key);
    job.setBinaryData(secret);
    job.setSettings(fixture.settings.get());
    job.setKeyProtection(RequireUserAuthentication);
    job.setUserAuthenticationValidity(0);
    job.setUserAuthenticators(authenticators);
    return run(job);
}

void tst_PerUseRead::outcomes_data()
{
    QTest::addColumn<UserAuthenticators>("authenticators");
    QTest::addColumn<int>("apiLevel");
    QTest::addColumn<Device>("device");
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<int>("failedAttempts");
    QTest::addColumn<int>("errorCode");
    QTest::addColumn<Error>("error");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("prompts");

    const QString failedWith = QStringLiteral("The authentication failed: %1");
    const QString lockedOut = QStringLiteral("Too many failed authentication attempts; try again later");
    const QString invalidated = QStringLiteral(
        "The entry's key was invalidated when a biometric was enrolled or the secure lock screen was "
        "removed; delete the entry and store it again");
    const auto row = [](const char *name, UserAuthenticators authenticators, int apiLevel, Device device,
                        Answer answer, int failedAttempts, int errorCode, Error error, const QString &message,
                        int prompts = 1) {
        QTest::newRow(name) << authenticators << apiLevel << device << answer << failedAttempts << errorCode
                            << error << message << prompts;
    };
    row("biometric", StrongBiometric, 34, Device::AsNew, Answer::Biometric, 0, 0, NoError, QString());
    row("biometric, API 28", StrongBiometric, 28, Device::AsNew, Answer::Biometric, 0, 0, NoError, QString());
    row("credential", StrongBiometricOrDeviceCredential, 30, Device::AsNew, Answer::DeviceCredential, 0, 0,
        NoError, QString());
    row("two failed attempts, then biometric", StrongBiometric, 34, Device::AsNew, Answer::Biometric, 2, 0,
        NoError, QString());
    row("user cancels", StrongBiometric, 34, Device::AsNew, Answer::UserCancel, 0, 0, Cancelled,
        QStringLiteral("The authentication was cancelled"));
    row("negative button", StrongBiometric, 34, Device::AsNew, Answer::NegativeButton, 0, 0, Cancelled,
        QStringLiteral("The authentication was cancelled"));
    row("system cancels", StrongBiometric, 34, Device::AsNew, Answer::Error, 0, 5, Cancelled,
        QStringLiteral("The authentication was cancelled"));
    row("lockout", StrongBiometric, 34, Device::AsNew, Answer::Error, 3, 7, UserAuthenticationRequired,
        lockedOut);
    row("permanent lockout", StrongBiometric, 34, Device::AsNew, Answer::Error, 0, 9,
        UserAuthenticationRequired,
        QStringLiteral("Too many failed authentication attempts; unlock the device with its PIN, pattern or "
                       "password, then try again"));
    row("no biometrics enrolled", StrongBiometric, 34, Device::AsNew, Answer::Error, 0, 11, AccessError,
        QStringLiteral("The entry needs a biometric, and none is enrolled on the device"));
    row("hardware unavailable", StrongBiometric, 34, Device::AsNew, Answer::Error, 0, 1, AccessError,
        QStringLiteral("The device's biometric hardware is missing or unavailable"));
    row("no sensor", StrongBiometric, 34, Device::NoSensor, Answer::Biometric, 0, 0, AccessError,
        QStringLiteral("The device's biometric hardware is missing or unavailable"));
    row("no device credential", StrongBiometricOrDeviceCredential, 34, Device::AsNew, Answer::Error, 0, 14,
        AccessError, QStringLiteral("The device has no PIN, pattern or password"));
    row("security update required", StrongBiometric, 34, Device::AsNew, Answer::Error, 0, 15, AccessError,
        QStringLiteral("The device's biometric sensor needs a security update"));
    row("timeout", StrongBiometric, 34, Device::AsNew, Answer::Error, 0, 3, OtherError,
        failedWith.arg(QStringLiteral("Biometric error 3")));
    row("unknown error code", StrongBiometric, 34, Device::AsNew, Answer::Error, 0, 99, OtherError,
        failedWith.arg(QStringLiteral("Biometric error 99")));
    row("new enrolment", StrongBiometric, 34, Device::BiometricEnrolled, Answer::Biometric, 0, 0,
        KeyPermanentlyInvalidated, invalidated, 0);
    row("last biometric removed", StrongBiometric, 34, Device::LastBiometricRemoved, Answer::Biometric, 0, 0,
        KeyPermanentlyInvalidated, invalidated, 0);
    // Its value was lost with the invalidation, whatever key pair came after it.
    row("written elsewhere after the invalidation", StrongBiometric, 34, Device::WrittenElsewhere,
        Answer::Biometric, 0, 0, KeyPermanentlyInvalidated, invalidated, 0);
    row("key pair replaced after the invalidation", StrongBiometric, 34, Device::KeyPairReplaced,
        Answer::Biometric, 0, 0, KeyPermanentlyInvalidated, invalidated, 0);
}

void tst_PerUseRead::outcomes()
{
    QFETCH(UserAuthenticators, authenticators);
    QFETCH(int, apiLevel);
    QFETCH(Device, device);
    QFETCH(Answer, answer);
    QFETCH(int, failedAttempts);
    QFETCH(int, errorCode);
    QFETCH(Error, error);
    QFETCH(QString, message);
    QFETCH(int, prompts);

    HostPlatform::setApiLevel(apiLevel);
    QCOMPARE(describe(write(authenticators)), describe({NoError, QString(), 1}));
    const QByteArray record = fixture.storedRecord(key);
    QCOMPARE(HostPlatform::promptsShown(), 0);

    switch (device) {
    case Device::AsNew:
        break;
    case Device::NoSensor:
        HostPlatform::setBiometricHardware(false);
        break;
    case Device::BiometricEnrolled:
        HostPlatform::enrolBiometric();
        break;
    case Device::LastBiometricRemoved:
        HostPlatform::setBiometricsEnrolled(false);
        break;
    case Device::WrittenElsewhere: {
        HostPlatform::setBiometricsEnrolled(false);
        QSettings elsewhere(fixture.dir.filePath(QStringLiteral("elsewhere.ini")), QSettings::IniFormat);
        QCOMPARE(fixture.write(service, key, "elsewhere", JobPrivate::Binary, &elsewhere).error, NoError);
        break;
    }
    case Device::KeyPairReplaced: {
        HostPlatform::setBiometricsEnrolled(false);
        const int generated = HostPlatform::generatedKeyPairCount();
        HostPlatform::injectFault(QStringLiteral("Certificate.getPublicKey"), HostPlatform::Fault::Throw, 1);
        QVERIFY(fixture.write(service, key, "never stored").error != NoError);
        HostPlatform::clearFaults();
        QCOMPARE(HostPlatform::generatedKeyPairCount(), generated + 1);
        QCOMPARE(fixture.storedRecord(key), record);
        break;
    }
    }
    // An unlocked device does not stand in for the prompt.
    HostPlatform::authenticateUser();
    HostPlatform::answerNextPrompt(answer, failedAttempts, errorCode);
    QByteArray data;
    QCOMPARE(describe(fixture.read(service, key, &data)), describe({error, message, 1}));
    QCOMPARE(data, error == NoError ? secret : QByteArray());
    QCOMPARE(HostPlatform::promptsShown(), prompts);
    QVERIFY(!HostPlatform::promptShowing());
    // No outcome changes the entry.
    QCOMPARE(fixture.storedRecord(key), record);
}

void tst_PerUseRead::promptTexts_data()
{
    QTest::addColumn<UserAuthenticators>("authenticators");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("shown");

    const QStringList own {QStringLiteral("Sign in"), QStringLiteral("Example bank"),
                           QStringLiteral("Unlocks your account"), QStringLiteral("Use password")};
    QTest::newRow("defaults") << StrongBiometric << QStringList(4)
                              << QStringLiteral("Authentication required|||Cancel");
    QTest::newRow("the app's") << StrongBiometric << own
                               << QStringLiteral("Sign in|Example bank|Unlocks your account|Use password");
    // A prompt that offers the credential has no negative button.
    QTest::newRow("the app's, with the credential")
        << StrongBiometricOrDeviceCredential << own
        << QStringLiteral("Sign in|Example bank|Unlocks your account|");
}

void tst_PerUseRead::promptTexts()
{
    QFETCH(UserAuthenticators, authenticators);
    QFETCH(QStringList, texts);
    QFETCH(QString, shown);

    QCOMPARE(describe(write(authenticators)), describe({NoError, QString(), 1}));
    HostPlatform::answerNextPrompt(Answer::Biometric);
    ReadPasswordJob job(service);
    job.setKey(key);
    job.setSettings(fixture.settings.get());
    job.setPromptTitle(texts.at(0));
    job.setPromptSubtitle(texts.at(1));
    job.setPromptDescription(texts.at(2));
    job.setPromptCancelText(texts.at(3));
    QCOMPARE(describe(run(job)), describe({NoError, QString(), 1}));
    QCOMPARE(job.binaryData(), secret);
    QCOMPARE(HostPlatform::promptTexts(), QStringList {shown});
}

void tst_PerUseRead::credentialBeforeApi30()
{
    HostPlatform::setApiLevel(29);
    const Outcome refused = write(StrongBiometricOrDeviceCredential);
    QCOMPARE(refused.error, OtherError);
    QCOMPARE(refused.message,
             QStringLiteral("The device credential can authenticate every use of a key from API level 30 "
                            "(Android 11) only; this device has API level 29"));
    QCOMPARE(HostPlatform::keyGenerations(), QStringList());
    QVERIFY(fixture.storedRecord(key).isEmpty());
}

void tst_PerUseRead::writeWithoutBiometric()
{
    // The keystore refuses it as it refuses one without a secure lock screen,
    // which the device has.
    HostPlatform::setBiometricsEnrolled(false);
    const Outcome refused = write(StrongBiometric);
    QCOMPARE(refused.error, OtherError);
    QCOMPARE(
        refused.message,
        QStringLiteral("Could not generate new private key: authentication for every use with a biometric "
                       "needs an enrolled biometric and a secure lock screen on the device"));
    QVERIFY(fixture.storedRecord(key).isEmpty());
    // One that takes the credential too can be made.
    QCOMPARE(describe(write(StrongBiometricOrDeviceCredential)), describe({NoError, QString(), 1}));
}

void tst_PerUseRead::protectionDiffers()
{
    // The entry keeps the protection its key pair was made with.
    QCOMPARE(describe(write(StrongBiometric)), describe({NoError, QString(), 1}));
    const QByteArray record = fixture.storedRecord(key);
    const QString differs = QStringLiteral(
        "The entry was made with another key protection; delete it before writing it with this one");
    QCOMPARE(describe(write(StrongBiometricOrDeviceCredential)), describe({OtherError, differs, 1}));
    WritePasswordJob window(service);
    window.setKey(key);
    window.setBinaryData(secret);
    window.setSettings(fixture.settings.get());
    window.setKeyProtection(RequireUserAuthentication);
    window.setUserAuthenticationValidity(30);
    QCOMPARE(describe(run(window)), describe({OtherError, differs, 1}));
    QCOMPARE(fixture.storedRecord(key), record);
    // The same protection again replaces the value, with no prompt.
    QCOMPARE(describe(write(StrongBiometric)), describe({NoError, QString(), 1}));
    QCOMPARE(HostPlatform::promptsShown(), 0);
}

void tst_PerUseRead::deletedWhilePromptShows()
{
    QCOMPARE(describe(write()), describe({NoError, QString(), 1}));
    const QByteArray record = fixture.storedRecord(key);

    auto *reading = new ReadPasswordJob(service);
    reading->setKey(key);
    reading->setSettings(fixture.settings.get());
    QSignalSpy readFinished(reading, &Job::finished);
    reading->start();
    QTRY_VERIFY(HostPlatform::promptShowing());

    // The read is the running job while its prompt shows: the next one waits.
    WritePasswordJob next(service);
    next.setKey(QStringLiteral("other"));
    next.setTextData(QStringLiteral("after the prompt"));
    next.setSettings(fixture.settings.get());
    next.setAutoDelete(false);
    QSignalSpy nextFinished(&next, &Job::finished);
    next.start();
    QTest::qWait(200);
    QCOMPARE(nextFinished.size(), 0);

    delete reading;
    QCOMPARE(HostPlatform::promptCancellations(), 1);
    QVERIFY(!HostPlatform::promptShowing());
    QTRY_COMPARE(nextFinished.size(), 1);
    QCOMPARE(next.error(), NoError);
    QCOMPARE(readFinished.size(), 0);
    QCOMPARE(fixture.storedRecord(key), record);

    // The prompt's late answer finds no job; the entry reads as before.
    HostPlatform::answerNextPrompt(Answer::Biometric);
    QByteArray data;
    QCOMPARE(describe(fixture.read(service, key, &data)), describe({NoError, QString(), 1}));
    QCOMPARE(data, secret);
}

void tst_PerUseRead::restartFromFinished()
{
    // The user cancels, the app asks again from finished, with a nested event loop.
    QCOMPARE(describe(write()), describe({NoError, QString(), 1}));
    HostPlatform::answerNextPrompt(Answer::UserCancel);
    ReadPasswordJob job(service);
    job.setKey(key);
    job.setSettings(fixture.settings.get());
    job.setAutoDelete(false);
    QList<Error> errors;
    connect(&job, &Job::finished, this, [&errors](Job *finished) {
        errors.append(finished->error());
        if (errors.size() == 1) {
            HostPlatform::answerNextPrompt(Answer::Biometric, 1);
            finished->start();
            QEventLoop nested;
            QTimer::singleShot(100, &nested, &QEventLoop::quit);
            nested.exec();
        }
    });
    job.start();
    QTRY_COMPARE(errors.size(), 2);
    QCOMPARE(errors, (QList<Error> {Cancelled, NoError}));
    QCOMPARE(job.binaryData(), secret);
    QCOMPARE(HostPlatform::promptsShown(), 2);
}

void tst_PerUseRead::threadEndsWhilePromptShows()
{
    QCOMPARE(describe(write()), describe({NoError, QString(), 1}));
    const QString settingsFile = fixture.settings->fileName();
    QThread thread;
    QObject onThread;
    onThread.moveToThread(&thread);
    QAtomicInt finished;
    ReadPasswordJob *reading = nullptr;
    thread.start();
    QVERIFY(QMetaObject::invokeMethod(
        &onThread,
        [&] {
            reading = new ReadPasswordJob(service);
            auto *settings = new QSettings(settingsFile, QSettings::IniFormat, reading);
            reading->setKey(key);
            reading->setSettings(settings);
            connect(reading, &Job::finished, reading, [&finished] { finished.ref(); });
            reading->start();
        },
        Qt::BlockingQueuedConnection));
    QTRY_VERIFY(HostPlatform::promptShowing());
    thread.quit();
    QVERIFY(thread.wait());
    // The thread's end takes the prompt away, and the job emits nothing.
    QCOMPARE(HostPlatform::promptCancellations(), 1);
    QCOMPARE(finished.loadRelaxed(), 0);
    // The queue goes on here.
    HostPlatform::answerNextPrompt(Answer::Biometric);
    QByteArray data;
    QCOMPARE(describe(fixture.read(service, key, &data)), describe({NoError, QString(), 1}));
    QCOMPARE(data, secret);
    delete reading;
}

QTEST_GUILESS_MAIN(tst_PerUseRead)
#include "tst_peruseread.moc"
