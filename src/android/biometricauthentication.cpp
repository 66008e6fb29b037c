// SPDX-License-Identifier: BSD-3-Clause
#include "biometricauthentication.h"

#include "biometricmanager.h"
#include "build.h"
#include "context.h"
#include "credvaultauthenticationcallback.h"

#include <QCoreApplication>
#include <QFuture>
#include <QHash>
#include <QMutex>

#include <utility>

namespace Credvault {

using android::hardware::biometrics::BiometricPrompt;
using Outcome = BiometricAuthentication::Outcome;

namespace {

// Every BiometricPrompt.BIOMETRIC_ERROR_* code of API levels 28 to 35 (6 and 13 are not
// public codes); any other code is Failed.
struct ErrorOutcome
{
    // One row pairs a platform error code with the outcome reported for it. Several codes may
    // share an outcome, so the lookup goes from code to outcome only.
    int errorCode;
    Outcome outcome;
};

// The two lockout codes keep separate outcomes, while both cancel codes, by the system and by the
// user, end as Cancelled.
constexpr ErrorOutcome errorOutcomes[] = {
    {BiometricPrompt::BIOMETRIC_ERROR_HW_UNAVAILABLE, Outcome::NoHardware},
    {BiometricPrompt::BIOMETRIC_ERROR_UNABLE_TO_PROCESS, Outcome::Failed},
    {BiometricPrompt::BIOMETRIC_ERROR_TIMEOUT, Outcome::Failed},
    {BiometricPrompt::BIOMETRIC_ERROR_NO_SPACE, Outcome::Failed},
    {BiometricPrompt::BIOMETRIC_ERROR_CANCELED, Outcome::Cancelled},
    {BiometricPrompt::BIOMETRIC_ERROR_LOCKOUT, Outcome::LockedOut},
    {BiometricPrompt::BIOMETRIC_ERROR_VENDOR, Outcome::Failed},
    {BiometricPrompt::BIOMETRIC_ERROR_LOCKOUT_PERMANENT, Outcome::LockedOutPermanently},
    {BiometricPrompt::BIOMETRIC_ERROR_USER_CANCELED, Outcome::Cancelled},
    {BiometricPrompt::BIOMETRIC_ERROR_NO_BIOMETRICS, Outcome::NoBiometricsEnrolled},
    {BiometricPrompt::BIOMETRIC_ERROR_HW_NOT_PRESENT, Outcome::NoHardware},
    {BiometricPrompt::BIOMETRIC_ERROR_NO_DEVICE_CREDENTIAL, Outcome::NoDeviceCredential},
    {BiometricPrompt::BIOMETRIC_ERROR_SECURITY_UPDATE_REQUIRED, Outcome::SecurityUpdateRequired},
};

// A linear search that is constexpr, so the assertions below can run it while compiling. At run
// time outcomeOfError() calls it with the code from the Java callback.
constexpr Outcome outcomeOf(int errorCode)
{
    for (const ErrorOutcome &entry : errorOutcomes) {
        if (entry.errorCode == errorCode)
            return entry.outcome;
    }
    return Outcome::Failed;
}

static_assert(outcomeOf(BiometricPrompt::BIOMETRIC_ERROR_USER_CANCELED) == Outcome::Cancelled);
// 6 has no row in the table, so the loop runs to its end and the fallback answers.
static_assert(outcomeOf(6) == Outcome::Failed);

// The runners whose prompt may still answer, by the id that their Java callback carries.
// Answers come on the main thread, and the runner may be gone by then: an id that is no
// longer here drops the answer.
struct Registry
{
    // Guards both fields below; callbacks look runners up on the main thread while runners add and
    // remove themselves on their own.
    QMutex mutex;
    // The pointers are not owned. Each runner takes its entry out when it finishes or is
    // destroyed.
    QHash<qint64, BiometricAuthentication *> runners;
    // Incremented before use, so the first id is 1 and 0 stays free to mean "not registered" in
    // m_id.
    qint64 lastId = 0;
};

Registry &registry()
{
    // Built on first use, and C++ makes that initialization thread-safe, so it does not matter
    // which thread comes first.
    static Registry instance;
    return instance;
}

} // namespace

// The native methods of org.credvault.CredvaultAuthenticationCallback, on the main thread.
struct BiometricAuthentication::Callbacks
{
    // Queues function to the runner of id on its thread, if it is still there.
    template<typename Function>
    static void post(jlong id, Function function)
    {
        // The function runs later from the runner's event loop, not here. That keeps the runner's
        // own fields on one thread, and they need no lock.
        Registry &r = registry();
        QMutexLocker locker(&r.mutex);
        // An unknown id yields a null pointer, since value() does not insert an entry.
        BiometricAuthentication *runner = r.runners.value(qint64(id));
        if (!runner)
            return;
        // Under the lock: the runner cannot be destroyed before the event is posted, and
        // its destruction drops the event.
        QMetaObject::invokeMethod(
            runner, [runner, function = std::move(function)]() { function(runner); }, Qt::QueuedConnection);
    }

    static void authenticationError(JNIEnv *, jclass, jlong id, jint errorCode, jstring message)
    {
        // The text is converted here because the jstring is a local reference, valid only until
        // this native method returns, and the queued function runs after that.
        const QString text = QJniObject(message).toString();
        post(id, [errorCode, text](BiometricAuthentication *runner) {
            runner->fail(outcomeOfError(errorCode), int(errorCode), text);
        });
    }

    static void authenticationSucceeded(JNIEnv *, jclass, jlong id, jobject result)
    {
        // QJniObject takes a global reference of its own, so the result outlives this call and can
        // travel with the queued function.
        const BiometricPrompt::AuthenticationResult authenticated {QJniObject(result)};
        post(id, [authenticated](BiometricAuthentication *runner) { runner->succeed(authenticated); });
    }

    static void authenticationFailed(JNIEnv *, jclass, jlong id)
    {
        // A rejected attempt does not end the prompt, so this only counts. The runner stays
        // registered for the answer that does end it.
        post(id, [](BiometricAuthentication *runner) { ++runner->m_failedAttempts; });
    }

    static void negativeButtonClicked(JNIEnv *, jclass, jlong id)
    {
        // No platform error lies behind the button, hence code 0 and an empty text.
        post(id, [](BiometricAuthentication *runner) { runner->fail(Outcome::Cancelled, 0, QString()); });
    }

    static bool registerOnce()
    {
        // The lambda runs once per process and its result is kept, a failure too: after one failed
        // registration every later start() returns false at this check.
        static const bool registered = [] {
            const JNINativeMethod methods[] = {
                {const_cast<char *>("authenticationError"), const_cast<char *>("(JILjava/lang/String;)V"),
                 reinterpret_cast<void *>(&authenticationError)},
                {const_cast<char *>("authenticationSucceeded"),
                 const_cast<char *>("(JLandroid/hardware/biometrics/BiometricPrompt$AuthenticationResult;)V"),
                 reinterpret_cast<void *>(&authenticationSucceeded)},
                {const_cast<char *>("authenticationFailed"), const_cast<char *>("(J)V"),
                 reinterpret_cast<void *>(&authenticationFailed)},
                {const_cast<char *>("negativeButtonClicked"), const_cast<char *>("(J)V"),
                 reinterpret_cast<void *>(&negativeButtonClicked)},
            };
            return org::credvault::CredvaultAuthenticationCallback::registerNativeMethods(
                methods, int(std::size(methods)));
        }();
        return registered;
    }
};

BiometricAuthentication::BiometricAuthentication(QObject *parent)
    : QObject(parent)
{ }

BiometricAuthentication::~BiometricAuthentication()
{
    // Comes before the cancel, so that the answer to it can no longer be queued to this object.
    unregister();
    // A prompt still shown goes away; its answer, BIOMETRIC_ERROR_CANCELED, finds no runner.
    if (m_started && !m_finished)
        m_cancellation.cancel();
}

Outcome BiometricAuthentication::outcomeOfError(int errorCode)
{
    return outcomeOf(errorCode);
}

// An empty optional means that the question cannot be answered on this API level, which differs
// from Failed, where asking went wrong or gave an unlisted result.
std::optional<Outcome> BiometricAuthentication::availability(Authenticators authenticators)
{
    using android::hardware::biometrics::BiometricManager;
    const int apiLevel = android::os::Build::VERSION::SDK_INT();
    // Before API level 30 the manager answers for any biometric, weak ones too, which do
    // not unlock a key.
    if (apiLevel < 30)
        return std::nullopt;
    const bool credential = authenticators.testFlag(DeviceCredential);
    const BiometricManager manager = BiometricManager::from(
        android::content::Context(QJniObject(QNativeInterface::QAndroidApplication::context())));
    int result = 0;
    int allowed = 0;
    if (authenticators.testFlag(StrongBiometric))
        allowed |= BiometricPrompt::AUTHENTICATORS_BIOMETRIC_STRONG;
    if (credential)
        allowed |= BiometricPrompt::AUTHENTICATORS_DEVICE_CREDENTIAL;
    // With neither flag set, allowed stays 0 and the manager is not asked. canAuthenticate()
    // returns whether the call worked; the platform's answer is in result.
    if (!allowed || !manager.canAuthenticate(allowed, &result))
        return Outcome::Failed;
    switch (result) {
    case BiometricManager::BIOMETRIC_SUCCESS:
        return Outcome::Succeeded;
    case BiometricManager::BIOMETRIC_ERROR_HW_UNAVAILABLE:
    case BiometricManager::BIOMETRIC_ERROR_NO_HARDWARE:
        return Outcome::NoHardware;
    case BiometricManager::BIOMETRIC_ERROR_NONE_ENROLLED:
        // For the credential alone, "none enrolled" means no secure lock screen.
        return authenticators == DeviceCredential ? Outcome::NoDeviceCredential
                                                  : Outcome::NoBiometricsEnrolled;
    case BiometricManager::BIOMETRIC_ERROR_SECURITY_UPDATE_REQUIRED:
        return Outcome::SecurityUpdateRequired;
    default:
        return Outcome::Failed;
    }
}

// When this returns false, only m_errorString tells why: the outcome is untouched and finished()
// is not emitted. m_started is still unset after a failed check, so start() may be called again.
bool BiometricAuthentication::start(const javax::crypto::Cipher &cipher, const Prompt &prompt,
                                    Authenticators authenticators)
{
    if (m_started) {
        m_errorString = QStringLiteral("A prompt was shown already");
        return false;
    }
    if (!authenticators) {
        m_errorString = QStringLiteral("No authenticator allowed");
        return false;
    }
    if (!Callbacks::registerOnce()) {
        m_errorString = QStringLiteral("org.credvault.CredvaultAuthenticationCallback is not in the app");
        return false;
    }
    const int apiLevel = android::os::Build::VERSION::SDK_INT();
    const bool credential = authenticators.testFlag(DeviceCredential);

    const android::content::Context context(QJniObject(QNativeInterface::QAndroidApplication::context()));
    const java::util::concurrent::Executor executor = context.getMainExecutor();
    BiometricPrompt::Builder builder = BiometricPrompt::Builder(context).setTitle(prompt.title);
    if (!prompt.subtitle.isEmpty())
        builder = builder.setSubtitle(prompt.subtitle);
    if (!prompt.description.isEmpty())
        builder = builder.setDescription(prompt.description);

    // The callback needs its id when it is built, but the runner is registered only once
    // everything is valid. A start() that fails in between just uses up a number: if 1 is lost,
    // the next one gets 2.
    qint64 id;
    {
        Registry &r = registry();
        QMutexLocker locker(&r.mutex);
        id = ++r.lastId;
    }
    const org::credvault::CredvaultAuthenticationCallback callback(id);
    // Android has no negative button on a prompt that offers the credential: the
    // credential screen has its own way back.
    if (!credential)
        builder = builder.setNegativeButton(prompt.cancelText, executor, callback.asOnClickListener());
    // Below level 30 a biometric-only prompt passes both branches and is built without
    // setAllowedAuthenticators(); one that asks for the credential is refused.
    if (apiLevel >= 30) {
        int allowed = 0;
        if (authenticators.testFlag(StrongBiometric))
            allowed |= BiometricPrompt::AUTHENTICATORS_BIOMETRIC_STRONG;
        if (credential)
            allowed |= BiometricPrompt::AUTHENTICATORS_DEVICE_CREDENTIAL;
        builder = builder.setAllowedAuthenticators(allowed);
    } else if (credential) {
        m_errorString =
            QStringLiteral("The device credential unlocks a key for one use from API level 30 only");
        return false;
    }
    const BiometricPrompt biometricPrompt = builder.build();
    const BiometricPrompt::CryptoObject crypto(cipher);
    m_cancellation = android::os::CancellationSignal::create();
    // All Java objects are checked together, before the runner is registered, so a failure here
    // leaves nothing to undo.
    if (!biometricPrompt.isValid() || !crypto.isValid() || !m_cancellation.isValid() || !executor.isValid()
        || !callback.isValid()) {
        m_errorString =
            QStringLiteral("The biometric prompt could not be built (the Java exception is printed)");
        return false;
    }

    {
        // Registered before the hand-over, or a quick answer would find no runner. The block
        // releases the mutex first, because post() locks the same one and it is not recursive.
        Registry &r = registry();
        QMutexLocker locker(&r.mutex);
        r.runners.insert(id, this);
    }
    m_id = id;
    m_started = true;
    // The lambda below captures local copies and the id, not this, since the runner may be
    // destroyed before the main thread gets to it.
    const android::os::CancellationSignal cancellation = m_cancellation;
    QFuture<void> shown = QNativeInterface::QAndroidApplication::runOnAndroidMainThread(
        [biometricPrompt, crypto, cancellation, executor, callback, id]() {
            QString errorText;
            // On true the answer comes through the callback. On false no callback will come, so
            // the error text is posted as the failure.
            if (biometricPrompt.authenticate(crypto, cancellation, executor, callback, &errorText))
                return;
            Callbacks::post(id, [errorText](BiometricAuthentication *runner) {
                runner->fail(Outcome::Failed, 0, errorText);
            });
        });
    // The main thread never ran it: no prompt, and no answer, would ever come.
    // Through the registry, as the callbacks come: Qt 6.4 calls a continuation
    // with a context object from the thread that ends the future, even while
    // that object is being destroyed here. Queued: finished() never comes from
    // within start().
    shown.onCanceled([id]() {
        Callbacks::post(id, [](BiometricAuthentication *runner) {
            runner->fail(Outcome::Failed, 0,
                         QStringLiteral("The prompt could not be handed to the main thread"));
        });
    });
    // True means that the prompt was handed over, not that it is showing; how it ends is told by
    // finished().
    return true;
}

void BiometricAuthentication::succeed(const BiometricPrompt::AuthenticationResult &result)
{
    // The first answer wins. Two may already be queued, say a button click and then an error:
    // unregistering cannot recall the second, so it stops here.
    if (m_finished)
        return;
    const javax::crypto::Cipher authenticated = result.getCryptoObject().getCipher();
    if (!authenticated.isValid()) {
        fail(Outcome::Failed, 0, QStringLiteral("The prompt's result has no Cipher"));
        return;
    }
    const int apiLevel = android::os::Build::VERSION::SDK_INT();
    int type = 0;
    // The authentication type can be asked for from API level 30. On older levels, or when the
    // call fails, it stays 0.
    if (apiLevel >= 30) {
        if (!result.getAuthenticationType(&type))
            type = 0;
    }
    m_cipher = authenticated;
    m_authenticationType = type;
    m_outcome = Outcome::Succeeded;
    m_finished = true;
    unregister();
    // Emitted last, when the result is stored and the id is gone, so a slot sees the final state.
    Q_EMIT finished();
}

void BiometricAuthentication::fail(Outcome outcome, int errorCode, const QString &errorString)
{
    if (m_finished)
        return;
    m_outcome = outcome;
    m_errorCode = errorCode;
    m_errorString = errorString;
    m_finished = true;
    unregister();
    Q_EMIT finished();
}

void BiometricAuthentication::unregister()
{
    // An id of 0 makes a second call harmless: finishing clears it, and the destructor then
    // returns here.
    if (!m_id)
        return;
    Registry &r = registry();
    // Waits for a post() in progress; once the entry is removed, no further event can be queued to
    // this runner.
    QMutexLocker locker(&r.mutex);
    r.runners.remove(m_id);
    m_id = 0;
}

} // namespace Credvault
