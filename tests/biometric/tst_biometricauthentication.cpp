// SPDX-License-Identifier: BSD-3-Clause
#include "biometricauthentication.h"

#include "cipher.h"
#include "keygenparameterspec.h"
#include "keypairgenerator.h"
#include "keystore.h"

#include "hostplatform.h"

#include <QCoreApplication>
#include <QJniObject>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>

using namespace Credvault;
using android::hardware::biometrics::BiometricPrompt;
using android::security::keystore::KeyGenParameterSpec;
using java::lang::Object;
using javax::crypto::Cipher;
using Authentication = BiometricAuthentication;
using Outcome = BiometricAuthentication::Outcome;
using Answer = HostPlatform::PromptAnswer;

// Drives BiometricAuthentication against a simulated Android device and checks that a prompt ends
// in one outcome and that a per-use keystore key decrypts just when it should. Typically a test
// makes a PerUseKey, initialises a Cipher with its private key, scripts the coming answer through
// HostPlatform, then starts the runner and spins the event loop until finished() arrives. The
// Cipher handed back is tried on the key's ciphertext, so a reported outcome is compared with what
// the keystore really permits. Device state is shared by the whole process, which is why init()
// restores it, and the order of device changes and key creation within a test matters.
Q_DECLARE_METATYPE(Answer)

namespace {

// KeyProperties.AUTH_DEVICE_CREDENTIAL and AUTH_BIOMETRIC_STRONG.
constexpr int authDeviceCredential = 1;
// Both are single bits and can be combined: 2 | 1 = 3 asks for a key that either kind unlocks.
// That leaves 0 free as make()'s sign for the older call.
constexpr int authBiometricStrong = 2;

// Has to fit one RSA block. PKCS#1 v1.5 padding takes at least 11 of the 256 bytes of a 2048-bit
// key, which leaves 245; this text has 20.
const QByteArray plainText = QByteArrayLiteral("the wrapped data key");

// A key pair in the stand-in keystore that needs authentication for every use.
struct PerUseKey
{
    // Encrypts without a prompt, since it is the private half that wants authentication.
    QJniObject publicKey;
    // Can be read from the keystore again and replaced while encrypted stays usable, as
    // perUseKeyInKeyDirectory() does.
    QJniObject privateKey;
    // Holds plainText under publicKey. It stays empty when make() gives up early, and isValid()
    // reads that as failure.
    QByteArray encrypted;

    // keyTypes: KeyProperties.AUTH_* of setUserAuthenticationParameters(0, keyTypes); 0 makes
    // it with the older setUserAuthenticationValidityDurationSeconds(-1).
    static PerUseKey make(const QString &alias, int keyTypes)
    {
        // The padding must match the transformation that the Ciphers below name: a keystore key
        // refuses a padding it was not made for.
        KeyGenParameterSpec::Builder builder = KeyGenParameterSpec::Builder(alias, 1 | 2)
                                                   .setEncryptionPadding(QStringLiteral("PKCS1Padding"))
                                                   .setKeySize(2048)
                                                   .setUserAuthenticationRequired(true);
        // A timeout of 0 and a validity of -1 both ask for authentication at every use instead of
        // a time window. The older call has no parameter for authenticator types; the newer one
        // exists from API level 30 on, so beforeApi30() has to pass 0.
        builder = keyTypes ? builder.setUserAuthenticationParameters(0, keyTypes)
                           : builder.setUserAuthenticationValidityDurationSeconds(-1);
        // Generating with the AndroidKeyStore provider also stores the pair under alias, which is
        // what lets storedPrivateKey() find it afterwards.
        const auto generator = java::security::KeyPairGenerator::getInstance(
            QStringLiteral("RSA"), QStringLiteral("AndroidKeyStore"));
        PerUseKey key;
        // A refusal here or by generateKeyPair() returns the key with its fields empty, so callers
        // have to check isValid(). biometricKeyNeedsEnrolment() expects its first key to come back
        // invalid.
        if (!generator.initialize(builder.build()))
            return key;
        const java::security::KeyPair pair = generator.generateKeyPair();
        if (!pair.isValid())
            return key;
        key.publicKey = pair.callObjectMethod("getPublic", "()Ljava/security/PublicKey;");
        key.privateKey = storedPrivateKey(alias);
        const Cipher encrypting = Cipher::getInstance(QStringLiteral("RSA/ECB/PKCS1Padding"));
        if (encrypting.init(Cipher::ENCRYPT_MODE, java::security::Key(key.publicKey)))
            encrypting.doFinal(plainText, key.encrypted, nullptr);
        return key;
    }

    // encrypted is filled only after the public key has been accepted by a Cipher, so testing it
    // covers publicKey too.
    bool isValid() const { return privateKey.isValid() && !encrypted.isEmpty(); }

    // The keystore's own key, as a read gets it; the generator's pair holds the bare one.
    static QJniObject storedPrivateKey(const QString &alias)
    {
        const auto keyStore = java::security::KeyStore::getInstance(QStringLiteral("AndroidKeyStore"));
        // There is no file or password to load, hence the null parameter, but the call cannot be
        // left out: a KeyStore that was not loaded throws on getEntry().
        if (!keyStore.load(java::security::KeyStore::LoadStoreParameter(nullptr)))
            return {};
        return java::security::KeyStore::PrivateKeyEntry(
                   keyStore.getEntry(alias, java::security::KeyStore::ProtectionParameter(nullptr)))
            .getPrivateKey();
    }

    // A Cipher initialised to decrypt with the private key; refusal says why not.
    Cipher decrypting(Object::ExceptionKind *refusal = nullptr) const
    {
        // Each call gives a separate Cipher with its own keystore operation. Authentication
        // belongs to that operation, so unlocking one Cipher does nothing for another one of the
        // same key.
        const Cipher cipher = Cipher::getInstance(QStringLiteral("RSA/ECB/PKCS1Padding"));
        // Missing authentication does not fail here but later, in doFinal(). A key invalidated by
        // an enrolment change does fail here, and refusal then holds KeyPermanentlyInvalidated.
        if (!cipher.init(Cipher::DECRYPT_MODE, java::security::Key(privateKey), refusal))
            return {};
        return cipher;
    }
};

// True when cipher decrypts the key's data; errorText says why not.
bool decrypts(const Cipher &cipher, const PerUseKey &key, QString *errorText = nullptr)
{
    // Comparing with plainText makes a doFinal() that succeeds with wrong bytes count as a
    // failure. A successful call uses up the Cipher's authentication, so a second call with the
    // same Cipher returns false.
    QByteArray decrypted;
    return cipher.doFinal(key.encrypted, decrypted, errorText) && decrypted == plainText;
}

// All four texts differ, so a mix-up between two of them on the way to the prompt shows in
// outcomes().
const Authentication::Prompt texts {QStringLiteral("Unlock"), QStringLiteral("Your account"),
                                    QStringLiteral("Touch the sensor"), QStringLiteral("Not now")};

// The device of a data row: "no-sensor", "none-enrolled", "no-lock-screen" (nothing
// enrolled either, as a device without a lock screen has), or "" for the default.
void setDevice(const QString &device)
{
    // Changes are made on top of the current device and nothing is switched back on, so this
    // depends on init() having restored the defaults. A name that matches none of the three
    // changes nothing.
    if (device == QLatin1String("no-sensor")) {
        HostPlatform::setBiometricHardware(false);
    } else if (device == QLatin1String("none-enrolled")) {
        HostPlatform::setBiometricsEnrolled(false);
    } else if (device == QLatin1String("no-lock-screen")) {
        HostPlatform::setBiometricsEnrolled(false);
        HostPlatform::setSecureLockScreen(false);
    }
}

// Lets the stand-in's main thread run everything queued to it so far.
void drainMainThread()
{
    // The main thread runs posted tasks in order, so when this empty one has finished, those
    // posted before it have run. What they queued to the test's own thread is still pending then,
    // which is why checks of a signal count call processEvents() next.
    QNativeInterface::QAndroidApplication::runOnAndroidMainThread([] {}).waitForFinished();
}

} // namespace

// QTest runs the private slots one by one and feeds a slot from the function of the same name
// ending in _data. init() and cleanup() run around each data row as well, so rows do not inherit
// device changes from one another.
class BiometricAuthenticationTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        HostPlatform::resetDevice();
        // The tests share the alias "entry", so a key from the test before must not be there for
        // storedPrivateKey() to find.
        HostPlatform::clearKeyStore();
    }

    // Also runs after a failed check has returned from a test early, so a setting such as an API
    // level of 28 does not stay behind.
    void cleanup() { HostPlatform::resetDevice(); }

    // Different codes can share an outcome: HW_UNAVAILABLE and HW_NOT_PRESENT both become
    // NoHardware, CANCELED and USER_CANCELED both become Cancelled. Code that must tell them apart
    // needs errorCode() as well.
    void errorOutcomes_data()
    {
        QTest::addColumn<int>("errorCode");
        QTest::addColumn<Outcome>("outcome");
        QTest::newRow("HW_UNAVAILABLE")
            << BiometricPrompt::BIOMETRIC_ERROR_HW_UNAVAILABLE << Outcome::NoHardware;
        QTest::newRow("UNABLE_TO_PROCESS")
            << BiometricPrompt::BIOMETRIC_ERROR_UNABLE_TO_PROCESS << Outcome::Failed;
        QTest::newRow("TIMEOUT") << BiometricPrompt::BIOMETRIC_ERROR_TIMEOUT << Outcome::Failed;
        QTest::newRow("NO_SPACE") << BiometricPrompt::BIOMETRIC_ERROR_NO_SPACE << Outcome::Failed;
        QTest::newRow("CANCELED") << BiometricPrompt::BIOMETRIC_ERROR_CANCELED << Outcome::Cancelled;
        QTest::newRow("LOCKOUT") << BiometricPrompt::BIOMETRIC_ERROR_LOCKOUT << Outcome::LockedOut;
        QTest::newRow("VENDOR") << BiometricPrompt::BIOMETRIC_ERROR_VENDOR << Outcome::Failed;
        QTest::newRow("LOCKOUT_PERMANENT")
            << BiometricPrompt::BIOMETRIC_ERROR_LOCKOUT_PERMANENT << Outcome::LockedOutPermanently;
        QTest::newRow("USER_CANCELED")
            << BiometricPrompt::BIOMETRIC_ERROR_USER_CANCELED << Outcome::Cancelled;
        QTest::newRow("NO_BIOMETRICS")
            << BiometricPrompt::BIOMETRIC_ERROR_NO_BIOMETRICS << Outcome::NoBiometricsEnrolled;
        QTest::newRow("HW_NOT_PRESENT")
            << BiometricPrompt::BIOMETRIC_ERROR_HW_NOT_PRESENT << Outcome::NoHardware;
        QTest::newRow("NO_DEVICE_CREDENTIAL")
            << BiometricPrompt::BIOMETRIC_ERROR_NO_DEVICE_CREDENTIAL << Outcome::NoDeviceCredential;
        QTest::newRow("SECURITY_UPDATE_REQUIRED")
            << BiometricPrompt::BIOMETRIC_ERROR_SECURITY_UPDATE_REQUIRED << Outcome::SecurityUpdateRequired;
        // This row and the two below pin the fallback: a code without a mapping of its own becomes
        // Failed.
        QTest::newRow("6, not a public code") << 6 << Outcome::Failed;
        QTest::newRow("13, not a public code") << 13 << Outcome::Failed;
        QTest::newRow("a vendor's own") << 1000 << Outcome::Failed;
    }

    // Every code of the table, and a few outside it.
    void errorOutcomes()
    {
        QFETCH(int, errorCode);
        QFETCH(Outcome, outcome);
        // The mapping is a static function and is checked here without a prompt or a key.
        // outcomes() sends some of the same codes through a whole run.
        QCOMPARE(Authentication::outcomeOfError(errorCode), outcome);
    }

    void outcomes_data()
    {
        // Answer can be a column type because Q_DECLARE_METATYPE makes it storable in a QVariant.
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<int>("failedAttempts");
        QTest::addColumn<int>("errorCode");
        QTest::addColumn<bool>("offerCredential");
        // The device, for setDevice().
        QTest::addColumn<QString>("device");
        QTest::addColumn<Outcome>("outcome");
        // Not the same as errorCode, which is what the script feeds in. In "user cancels" 0 goes
        // in and BIOMETRIC_ERROR_USER_CANCELED must come out, since that code is produced by the
        // prompt itself.
        QTest::addColumn<int>("expectedErrorCode");
        // Stays 0 in every row that does not succeed.
        QTest::addColumn<int>("authenticationType");

        const int biometric = BiometricPrompt::AUTHENTICATION_RESULT_TYPE_BIOMETRIC;
        const int credential = BiometricPrompt::AUTHENTICATION_RESULT_TYPE_DEVICE_CREDENTIAL;
        QTest::newRow("biometric") << Answer::Biometric << 0 << 0 << false << QString() << Outcome::Succeeded
                                   << 0 << biometric;
        QTest::newRow("credential") << Answer::DeviceCredential << 0 << 0 << true << QString()
                                    << Outcome::Succeeded << 0 << credential;
        // A failed attempt is not an end: the prompt stays open, the runner counts to 2, and the
        // match that follows is the single outcome.
        QTest::newRow("two failed attempts, then biometric")
            << Answer::Biometric << 2 << 0 << false << QString() << Outcome::Succeeded << 0 << biometric;
        QTest::newRow("user cancels")
            << Answer::UserCancel << 0 << 0 << false << QString() << Outcome::Cancelled
            << BiometricPrompt::BIOMETRIC_ERROR_USER_CANCELED << 0;
        // Android reports the negative button through its own click listener and not as an error,
        // so the outcome is Cancelled with error code 0. A cancel by the user gives the same
        // outcome with a code.
        QTest::newRow("a failed attempt, then the negative button")
            << Answer::NegativeButton << 1 << 0 << false << QString() << Outcome::Cancelled << 0 << 0;
        // The five failed attempts must still be counted when the run ends in an error.
        QTest::newRow("lockout") << Answer::Error << 5 << BiometricPrompt::BIOMETRIC_ERROR_LOCKOUT << false
                                 << QString() << Outcome::LockedOut
                                 << BiometricPrompt::BIOMETRIC_ERROR_LOCKOUT << 0;
        QTest::newRow("permanent lockout")
            << Answer::Error << 0 << BiometricPrompt::BIOMETRIC_ERROR_LOCKOUT_PERMANENT << false << QString()
            << Outcome::LockedOutPermanently << BiometricPrompt::BIOMETRIC_ERROR_LOCKOUT_PERMANENT << 0;
        QTest::newRow("security update required")
            << Answer::Error << 0 << BiometricPrompt::BIOMETRIC_ERROR_SECURITY_UPDATE_REQUIRED << true
            << QString() << Outcome::SecurityUpdateRequired
            << BiometricPrompt::BIOMETRIC_ERROR_SECURITY_UPDATE_REQUIRED << 0;
        QTest::newRow("vendor error")
            << Answer::Error << 0 << BiometricPrompt::BIOMETRIC_ERROR_VENDOR << false << QString()
            << Outcome::Failed << BiometricPrompt::BIOMETRIC_ERROR_VENDOR << 0;
        // The scripted Biometric answer never comes into play: without a sensor the prompt ends
        // with HW_NOT_PRESENT, although the row's errorCode is 0.
        QTest::newRow("no sensor") << Answer::Biometric << 0 << 0 << false << QStringLiteral("no-sensor")
                                   << Outcome::NoHardware << BiometricPrompt::BIOMETRIC_ERROR_HW_NOT_PRESENT
                                   << 0;
        QTest::newRow("none enrolled")
            << Answer::Biometric << 0 << 0 << false << QStringLiteral("none-enrolled")
            << Outcome::NoBiometricsEnrolled << BiometricPrompt::BIOMETRIC_ERROR_NO_BIOMETRICS << 0;
        // The same device as in the row above, but offering the credential makes the missing
        // enrolment irrelevant.
        QTest::newRow("none enrolled, credential offered")
            << Answer::DeviceCredential << 0 << 0 << true << QStringLiteral("none-enrolled")
            << Outcome::Succeeded << 0 << credential;
        QTest::newRow("no lock screen")
            << Answer::DeviceCredential << 0 << 0 << true << QStringLiteral("no-lock-screen")
            << Outcome::NoDeviceCredential << BiometricPrompt::BIOMETRIC_ERROR_NO_DEVICE_CREDENTIAL << 0;
    }

    // One outcome per prompt; a success hands back a Cipher that decrypts once.
    void outcomes()
    {
        QFETCH(Answer, answer);
        QFETCH(int, failedAttempts);
        QFETCH(int, errorCode);
        QFETCH(bool, offerCredential);
        QFETCH(QString, device);
        QFETCH(Outcome, outcome);
        QFETCH(int, expectedErrorCode);
        QFETCH(int, authenticationType);

        // Made while the device still has its defaults, and for either authenticator. A key for
        // biometrics alone would be invalidated when setDevice() removes the enrolment, and the
        // rows that answer with the credential could not decrypt.
        const PerUseKey key =
            PerUseKey::make(QStringLiteral("entry"), authBiometricStrong | authDeviceCredential);
        QVERIFY(key.isValid());
        const Cipher cipher = key.decrypting();
        QVERIFY(cipher.isValid());
        setDevice(device);

        // Scripted before start(), because the prompt is answered on another thread and could
        // otherwise run ahead of the test.
        HostPlatform::answerNextPrompt(answer, failedAttempts, errorCode);
        Authentication authentication;
        QSignalSpy finished(&authentication, &Authentication::finished);
        Authentication::Authenticators authenticators = Authentication::StrongBiometric;
        if (offerCredential)
            authenticators |= Authentication::DeviceCredential;
        QVERIFY2(authentication.start(cipher, texts, authenticators),
                 qPrintable(authentication.errorString()));
        // Waits by running the event loop, without which an outcome queued to this thread would
        // not be delivered.
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(authentication.outcome(), outcome);
        QCOMPARE(authentication.errorCode(), expectedErrorCode);
        QCOMPARE(authentication.failedAttempts(), failedAttempts);
        QCOMPARE(authentication.authenticationType(), authenticationType);
        // Android refuses a prompt with both a negative button and the device credential, so
        // offering the credential must drop the text. The expected string is then "Unlock|Your
        // account|Touch the sensor|", and otherwise it ends in "|Not now".
        const QString negativeButton = offerCredential ? QString() : texts.cancelText;
        QCOMPARE(HostPlatform::promptTexts(),
                 QStringList {texts.title + u'|' + texts.subtitle + u'|' + texts.description + u'|'
                              + negativeButton});

        // Nothing else comes: no second outcome from a late callback.
        drainMainThread();
        // Comes after the drain, since a late callback on the main thread could first have to
        // queue its event to this one.
        QCoreApplication::processEvents();
        QCOMPARE(finished.count(), 1);
        QVERIFY(!HostPlatform::promptShowing());

        if (outcome == Outcome::Succeeded) {
            QVERIFY(decrypts(authentication.cipher(), key));
            // One prompt pays for one operation; the second try with the same Cipher must fail.
            QVERIFY(!decrypts(authentication.cipher(), key));
        } else {
            QVERIFY(!authentication.cipher().isValid());
            // The Cipher that was passed in is tried too, since a run that did not succeed must
            // not have unlocked it on the side.
            QVERIFY(!decrypts(cipher, key));
        }
    }

    // A job deleted while its prompt shows: the prompt is cancelled, and its answer goes nowhere.
    void neverAnsweredThenDestroyed()
    {
        const PerUseKey key = PerUseKey::make(QStringLiteral("entry"), authBiometricStrong);
        QVERIFY(key.isValid());
        const Cipher cipher = key.decrypting();
        // Unanswered keeps the prompt open, so that the deletion below is what ends it.
        HostPlatform::answerNextPrompt(Answer::Unanswered);
        auto authentication = std::make_unique<Authentication>();
        QSignalSpy finished(authentication.get(), &Authentication::finished);
        QVERIFY(authentication->start(cipher, texts, Authentication::StrongBiometric));
        QTRY_VERIFY(HostPlatform::promptShowing());
        // The destructor has to cancel before it returns: the two checks after it do not wait or
        // run the event loop.
        authentication.reset();
        QCOMPARE(HostPlatform::promptCancellations(), 1);
        QVERIFY(!HostPlatform::promptShowing());
        drainMainThread();
        QCoreApplication::processEvents();
        QCOMPARE(finished.count(), 0);
        QVERIFY(!decrypts(cipher, key));
    }

    // Deleted before the main thread got to show it: nothing is shown, then or later.
    void destroyedBeforeShown()
    {
        const PerUseKey key = PerUseKey::make(QStringLiteral("entry"), authBiometricStrong);
        QVERIFY(key.isValid());
        // A success is scripted, not silence, so that a prompt shown by mistake would really
        // produce an answer.
        HostPlatform::answerNextPrompt(Answer::Biometric);
        {
            // Holds the main thread, so that the prompt cannot be shown before the deletion.
            QSemaphore release;
            // Posted without waiting for it. The task blocks the main thread until release()
            // below, and it uses the semaphore by reference, so the semaphore has to outlive it.
            QNativeInterface::QAndroidApplication::runOnAndroidMainThread([&release] { release.acquire(); });
            {
                // The inner scope destroys the runner while the main thread is still held.
                // Releasing before the closing brace would let the prompt appear first.
                Authentication authentication;
                QVERIFY(authentication.start(key.decrypting(), texts, Authentication::StrongBiometric));
                QCOMPARE(HostPlatform::promptsShown(), 0);
            }
            release.release();
        }
        // Whatever start() had posted runs now at the latest, and must cope with the runner being
        // gone.
        drainMainThread();
        QCOMPARE(HostPlatform::promptsShown(), 0);
        QVERIFY(!HostPlatform::promptShowing());
    }

    // The outcome arrives on the thread that the runner lives in, which keeps running its loop.
    void outcomeOnRunnersThread()
    {
        const PerUseKey key = PerUseKey::make(QStringLiteral("entry"), authBiometricStrong);
        QVERIFY(key.isValid());
        const Cipher cipher = key.decrypting();
        // The one failed attempt makes a callback arrive before the final one, so both kinds cross
        // over to the worker thread.
        HostPlatform::answerNextPrompt(Answer::Biometric, 1);
        QThread worker;
        worker.start();
        // Has no parent, because moveToThread() does not move an object that has one. The slot
        // below deletes it.
        auto *authentication = new Authentication;
        authentication->moveToThread(&worker);
        // Written on the worker thread and polled from the test's thread, hence atomic; the same
        // goes for decrypted.
        std::atomic<QThread *> finishedOn {nullptr};
        std::atomic<bool> decrypted {false};
        // With the runner as context object the slot runs in the thread the runner lives in. The
        // test's thread would be the wrong context here: finishedOn could then not show where the
        // outcome arrived.
        connect(authentication, &Authentication::finished, authentication, [&, authentication] {
            decrypted = decrypts(authentication->cipher(), key);
            authentication->deleteLater();
            // Last: the test's thread goes on once it sees it.
            finishedOn = QThread::currentThread();
        });
        bool started = false;
        // start() is called in the runner's own thread. The blocking connection makes started
        // readable on the next line and keeps the captured references valid for the length of the
        // call.
        QMetaObject::invokeMethod(
            authentication,
            [&] { started = authentication->start(cipher, texts, Authentication::StrongBiometric); },
            Qt::BlockingQueuedConnection);
        QVERIFY(started);
        QTRY_COMPARE(finishedOn.load(), &worker);
        QVERIFY(decrypted.load());
        worker.quit();
        // A QThread must not be destroyed while it runs, and the slot uses locals of this
        // function, so the thread has to end before they go out of scope.
        worker.wait();
    }

    // A finished() slot that runs a nested event loop (as QDialog::exec() does) and then
    // deletes the runner, while late answers of the device still come: one outcome, no crash.
    void nestedLoopAndDeletionInFinished()
    {
        const PerUseKey key = PerUseKey::make(QStringLiteral("entry"), authBiometricStrong);
        QVERIFY(key.isValid());
        HostPlatform::answerNextPrompt(Answer::Biometric, 3);
        // A plain pointer, because the slot itself deletes the runner; an owning one would delete
        // it a second time.
        auto *authentication = new Authentication;
        int outcomes = 0;
        bool decrypted = false;
        connect(authentication, &Authentication::finished, this, [&] {
            ++outcomes;
            QEventLoop loop;
            QTimer::singleShot(50, &loop, &QEventLoop::quit);
            // For 50 ms events are delivered while finished() is still being emitted, so callbacks
            // queued for the runner reach it in the middle of its own signal.
            loop.exec();
            decrypted = decrypts(authentication->cipher(), key);
            // A direct delete instead of deleteLater(): when the slot returns, the emitting code
            // is back in an object that no longer exists and must not touch its members.
            delete authentication;
        });
        QVERIFY(authentication->start(key.decrypting(), texts, Authentication::StrongBiometric));
        QTRY_COMPARE(outcomes, 1);
        drainMainThread();
        QCoreApplication::processEvents();
        QCOMPARE(outcomes, 1);
        QVERIFY(decrypted);
        // The prompt had already ended by itself, so deleting the runner must not count as
        // cancelling it.
        QCOMPARE(HostPlatform::promptCancellations(), 0);
    }

    // A per-use key decrypts only through the Cipher that a successful prompt was given, once.
    void keystoreBinding()
    {
        const PerUseKey key = PerUseKey::make(QStringLiteral("entry"), authBiometricStrong);
        QVERIFY(key.isValid());

        // Initialising needs no prompt; finishing does.
        const Cipher unprompted = key.decrypting();
        QVERIFY(unprompted.isValid());
        QString errorText;
        QVERIFY(!decrypts(unprompted, key, &errorText));
        // Shows that the refusal comes from finishing the operation, and keeps an unrelated
        // failure from passing for a missing authentication.
        QVERIFY2(errorText.contains(QLatin1String("IllegalBlockSizeException")), qPrintable(errorText));

        // A time-window authentication does not unlock a per-use key.
        HostPlatform::authenticateUser();
        QVERIFY(!decrypts(unprompted, key));

        const Cipher prompted = key.decrypting();
        // A second Cipher of the same key that is not given to the prompt; it has to stay locked
        // although the user has authenticated.
        const Cipher other = key.decrypting();
        HostPlatform::answerNextPrompt(Answer::Biometric);
        Authentication authentication;
        QSignalSpy finished(&authentication, &Authentication::finished);
        QVERIFY(authentication.start(prompted, texts, Authentication::StrongBiometric));
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(authentication.outcome(), Outcome::Succeeded);
        // Tried before the unlocked Cipher is used, so that its failure cannot be put down to an
        // authentication already spent.
        QVERIFY(!decrypts(other, key));
        QVERIFY(decrypts(authentication.cipher(), key));
        QVERIFY(!decrypts(authentication.cipher(), key));
        // The Cipher that went in is spent as well, although the decryption was done through the
        // one that came out.
        QVERIFY(!decrypts(prompted, key));

        // No other provider's cipher takes the key's material instead.
        const QJniObject exponent =
            key.privateKey.callObjectMethod("getPrivateExponent", "()Ljava/math/BigInteger;");
        // With no exponent to be had, the private key cannot be rebuilt for a provider that knows
        // nothing of the prompt.
        QVERIFY(!exponent.isValid());
    }

    // A key file keeps what the key needs: read again, the key still wants a prompt per use,
    // and is still invalidated by an enrolment change.
    void perUseKeyInKeyDirectory()
    {
        QTemporaryDir directory;
        QVERIFY(directory.isValid());
        const QString keys = directory.filePath(QStringLiteral("keys"));
        // Set before the key is made, so that the key is written there.
        QVERIFY(HostPlatform::setKeyDirectory(keys));
        PerUseKey key = PerUseKey::make(QStringLiteral("entry"), authBiometricStrong);
        QVERIFY(key.isValid());
        QVERIFY(HostPlatform::setKeyDirectory(QString()));
        QVERIFY(HostPlatform::setKeyDirectory(keys));
        // Replaces the object obtained before the directory was detached and set again. encrypted
        // remains usable, since it belongs to the same pair.
        key.privateKey = PerUseKey::storedPrivateKey(QStringLiteral("entry"));
        QVERIFY(key.privateKey.isValid());

        // Must fail for want of a prompt; otherwise the decryption further down would prove
        // nothing about the key read back.
        QVERIFY(!decrypts(key.decrypting(), key));
        HostPlatform::answerNextPrompt(Answer::Biometric);
        Authentication authentication;
        QSignalSpy finished(&authentication, &Authentication::finished);
        QVERIFY(authentication.start(key.decrypting(), texts, Authentication::StrongBiometric));
        QTRY_COMPARE(finished.count(), 1);
        QVERIFY(decrypts(authentication.cipher(), key));

        HostPlatform::enrolBiometric();
        Object::ExceptionKind refusal = Object::ExceptionKind::None;
        QVERIFY(!key.decrypting(&refusal).isValid());
        QCOMPARE(refusal, Object::ExceptionKind::KeyPermanentlyInvalidated);
        HostPlatform::clearKeyStore();
        // Detached before the QTemporaryDir removes its directory at the end of the scope, so that
        // later tests do not work on a path that is gone.
        QVERIFY(HostPlatform::setKeyDirectory(QString()));
    }

    // The keystore takes only the authenticators that the key was made for.
    void credentialDoesNotUnlockBiometricKey()
    {
        const PerUseKey key = PerUseKey::make(QStringLiteral("entry"), authBiometricStrong);
        QVERIFY(key.isValid());
        HostPlatform::answerNextPrompt(Answer::DeviceCredential);
        Authentication authentication;
        QSignalSpy finished(&authentication, &Authentication::finished);
        QVERIFY(authentication.start(key.decrypting(), texts,
                                     Authentication::StrongBiometric | Authentication::DeviceCredential));
        QTRY_COMPARE(finished.count(), 1);
        // Succeeded says that the user was authenticated, not that the key accepts how. Here the
        // prompt allows the credential but the key does not, so callers must still expect
        // doFinal() to fail after a success.
        QCOMPARE(authentication.outcome(), Outcome::Succeeded);
        QVERIFY(!decrypts(authentication.cipher(), key));
    }

    void enrolmentChange_data()
    {
        QTest::addColumn<int>("keyTypes");
        QTest::addColumn<bool>("removeAll");
        QTest::addColumn<bool>("invalidated");
        QTest::newRow("biometric only, new enrolment") << authBiometricStrong << false << true;
        QTest::newRow("biometric only, all removed") << authBiometricStrong << true << true;
        // The credential can still unlock this key, so it does not depend on the set of enrolled
        // biometrics and survives the change.
        QTest::newRow("biometric or credential, new enrolment")
            << (authBiometricStrong | authDeviceCredential) << false << false;
    }

    // A new enrolment invalidates the keys that biometrics alone unlock, for good.
    void enrolmentChange()
    {
        QFETCH(int, keyTypes);
        QFETCH(bool, removeAll);
        QFETCH(bool, invalidated);
        const PerUseKey key = PerUseKey::make(QStringLiteral("entry"), keyTypes);
        QVERIFY(key.isValid());
        if (removeAll) {
            // The device ends up enrolled again, as it began. A key that is still refused was
            // therefore invalidated for good, and not just unusable while nothing was enrolled.
            HostPlatform::setBiometricsEnrolled(false);
            HostPlatform::setBiometricsEnrolled(true);
        } else {
            HostPlatform::enrolBiometric();
        }
        // Starts as None and must remain so for a surviving key, which also shows that init() was
        // refused for no other reason.
        Object::ExceptionKind refusal = Object::ExceptionKind::None;
        const Cipher cipher = key.decrypting(&refusal);
        QCOMPARE(cipher.isValid(), !invalidated);
        QCOMPARE(refusal,
                 invalidated ? Object::ExceptionKind::KeyPermanentlyInvalidated
                             : Object::ExceptionKind::None);
    }

    void biometricKeyNeedsEnrolment()
    {
        HostPlatform::setBiometricsEnrolled(false);
        QVERIFY(!PerUseKey::make(QStringLiteral("entry"), authBiometricStrong).isValid());
        // The credential alone is enough to make this key. It gets an alias of its own, apart from
        // the attempt above.
        QVERIFY(
            PerUseKey::make(QStringLiteral("other"), authBiometricStrong | authDeviceCredential).isValid());
    }

    // API levels 28 and 29: the older per-use key, a prompt with a negative button, and no
    // device credential for a key.
    void beforeApi30()
    {
        // Comes before the key is made, since the level decides which of the two calls in make()
        // is available.
        HostPlatform::setApiLevel(28);
        const PerUseKey key = PerUseKey::make(QStringLiteral("entry"), 0);
        QVERIFY(key.isValid());
        Authentication refused;
        // Refused by start() itself: it returns false with an error text, and no prompt is shown.
        // The key is unaffected and serves for the second runner below.
        QVERIFY(!refused.start(key.decrypting(), texts,
                               Authentication::StrongBiometric | Authentication::DeviceCredential));
        QVERIFY(!refused.errorString().isEmpty());
        QCOMPARE(HostPlatform::promptsShown(), 0);

        HostPlatform::answerNextPrompt(Answer::Biometric);
        Authentication authentication;
        QSignalSpy finished(&authentication, &Authentication::finished);
        QVERIFY(authentication.start(key.decrypting(), texts, Authentication::StrongBiometric));
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(authentication.outcome(), Outcome::Succeeded);
        // Android reports the kind of authentication from API level 30 on, so a success here has
        // type 0.
        QCOMPARE(authentication.authenticationType(), 0);
        QVERIFY(decrypts(authentication.cipher(), key));
    }

    void availability_data()
    {
        QTest::addColumn<int>("apiLevel");
        QTest::addColumn<Authentication::Authenticators>("authenticators");
        QTest::addColumn<QString>("device");
        // Succeeded means that a prompt could be shown and succeed, while an empty optional means
        // that there is no answer to give.
        QTest::addColumn<std::optional<Outcome>>("availability");
        const Authentication::Authenticators biometric = Authentication::StrongBiometric;
        const Authentication::Authenticators either = biometric | Authentication::DeviceCredential;
        const Authentication::Authenticators credential = Authentication::DeviceCredential;
        QTest::newRow("biometric") << 34 << biometric << QString() << std::optional(Outcome::Succeeded);
        QTest::newRow("no sensor") << 34 << biometric << QStringLiteral("no-sensor")
                                   << std::optional(Outcome::NoHardware);
        QTest::newRow("none enrolled") << 34 << biometric << QStringLiteral("none-enrolled")
                                       << std::optional(Outcome::NoBiometricsEnrolled);
        QTest::newRow("none enrolled, credential too")
            << 34 << either << QStringLiteral("none-enrolled") << std::optional(Outcome::Succeeded);
        QTest::newRow("credential, no lock screen") << 34 << credential << QStringLiteral("no-lock-screen")
                                                    << std::optional(Outcome::NoDeviceCredential);
        // Asking Android about particular authenticators is possible from API level 30 on. At 29
        // and 28 the result is empty, and callers have to start a prompt to find out.
        QTest::newRow("API 29") << 29 << biometric << QString() << std::optional<Outcome>();
        QTest::newRow("API 28") << 28 << either << QString() << std::optional<Outcome>();
    }

    // What a prompt would give, asked without one.
    void availability()
    {
        QFETCH(int, apiLevel);
        QFETCH(Authentication::Authenticators, authenticators);
        QFETCH(QString, device);
        QFETCH(std::optional<Outcome>, availability);
        HostPlatform::setApiLevel(apiLevel);
        setDevice(device);
        QCOMPARE(Authentication::availability(authenticators), availability);
        QCOMPARE(HostPlatform::promptsShown(), 0);
    }

    // Each Java call of a prompt's run fails in turn, on any thread: the run either does not
    // start, or ends with one outcome; no crash, and only a success decrypts.
    void everyJavaCallFails()
    {
        const PerUseKey key = PerUseKey::make(QStringLiteral("entry"), authBiometricStrong);
        QVERIFY(key.isValid());
        // Returns how many outcomes a run had, with 1 as the good result. A refused start also
        // counts as 1, because its caller learns the result from start(); a run that never ends
        // gives 0.
        const auto run = [&key](quint64 failingCall, bool *decrypted) {
            // Made before the failure is armed, so that the failing call hits the runner and not
            // this preparation.
            const Cipher cipher = key.decrypting();
            HostPlatform::answerNextPrompt(Answer::Biometric, 1);
            HostPlatform::failJavaCall(failingCall);
            Authentication authentication;
            QSignalSpy finished(&authentication, &Authentication::finished);
            const bool started = authentication.start(cipher, texts, Authentication::StrongBiometric);
            // The host's own post to its main thread is no call that a device could fail.
            const bool postFailed =
                HostPlatform::injectedJavaCall().contains(QLatin1String("postToMainThread"));
            // The limit of 10 seconds turns a lost outcome into a result of 0 instead of a test
            // that hangs.
            const bool answered = !started || postFailed
                || QTest::qWaitFor([&finished] { return finished.count() > 0; }, 10000);
            // Disarmed before the drain and the decryption, so that a failure not yet used up does
            // not strike the checks.
            HostPlatform::failJavaCall(0);
            if (!answered)
                return 0;
            drainMainThread();
            QCoreApplication::processEvents();
            *decrypted = started && finished.count() == 1 && authentication.outcome() == Outcome::Succeeded
                && decrypts(authentication.cipher(), key);
            if (!started || postFailed)
                return 1;
            // Counted after the drain, so a second finished() that came late gives 2 and fails the
            // caller's check.
            return int(finished.count());
        };

        HostPlatform::setJavaCallCounting(true);
        HostPlatform::resetJavaCallCount();
        bool decrypted = false;
        // 0 makes no call fail. This run has to succeed and decrypt, as its calls are the ones to
        // be broken one at a time below.
        QCOMPARE(run(0, &decrypted), 1);
        QVERIFY(decrypted);
        // Those of the test's own Cipher and decrypt too, which may fail as well.
        const quint64 calls = HostPlatform::javaCallCount();
        HostPlatform::setJavaCallCounting(false);
        // Without this, a count of 0 would let the loop below pass without having tried anything.
        QVERIFY(calls > 10);
        for (quint64 n = 1; n <= calls; ++n) {
            const int outcomes = run(n, &decrypted);
            QVERIFY2(outcomes == 1,
                     qPrintable(QStringLiteral("call %1 (%2): %3 outcomes")
                                    .arg(n)
                                    .arg(HostPlatform::injectedJavaCall())
                                    .arg(outcomes)));
        }
        QVERIFY(!HostPlatform::promptShowing());
    }

    // Texts Android refuses, or no authenticator, fail the start: no prompt, no outcome to wait for.
    void refusedTexts()
    {
        const PerUseKey key = PerUseKey::make(QStringLiteral("entry"), authBiometricStrong);
        QVERIFY(key.isValid());
        // Each copy lacks just one text, so each refusal has a single cause.
        Authentication::Prompt noCancelText = texts;
        noCancelText.cancelText.clear();
        Authentication::Prompt noTitle = texts;
        noTitle.title.clear();
        for (const Authentication::Prompt &prompt : {noCancelText, noTitle}) {
            Authentication authentication;
            QVERIFY(!authentication.start(key.decrypting(), prompt, Authentication::StrongBiometric));
            QVERIFY(!authentication.errorString().isEmpty());
        }
        Authentication noAuthenticator;
        // The texts are good this time; the empty set of authenticators is the one thing wrong.
        QVERIFY(!noAuthenticator.start(key.decrypting(), texts, {}));
        QCOMPARE(HostPlatform::promptsShown(), 0);
    }
};

// The tests need an application object for the event loop that delivers finished(), but no
// windows.
QTEST_GUILESS_MAIN(BiometricAuthenticationTest)

#include "tst_biometricauthentication.moc"
