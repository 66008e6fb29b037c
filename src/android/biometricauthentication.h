// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_BIOMETRICAUTHENTICATION_H
#define CREDVAULT_BIOMETRICAUTHENTICATION_H

#include "biometricprompt.h"
#include "cancellationsignal.h"
#include "cipher.h"

#include <QFlags>
#include <QObject>
#include <QString>

#include <optional>

namespace Credvault {

// Shows the system's biometric prompt for an initialised decrypting Cipher of a key that
// needs authentication for every use, and hands back one outcome: the authenticated
// Cipher, which may then decrypt once, or why there is none.
//
// The prompt is built on the calling thread and shown on the app's main thread; its
// callbacks arrive on the main executor and reach this object queued, on its own thread,
// which goes on running its event loop meanwhile. Destroying it before the outcome
// cancels the prompt (CancellationSignal.cancel()) and drops whatever answer comes later.
class CREDVAULT_EXPORT BiometricAuthentication : public QObject
{
    Q_OBJECT

public:
    enum class Outcome {
        Succeeded,
        // The user cancelled the prompt or pressed its negative button, or the system
        // dismissed it (the app went to the background).
        Cancelled,
        // Too many attempts: for a while, or until the user unlocks with the credential.
        LockedOut,
        LockedOutPermanently,
        NoBiometricsEnrolled,
        // No sensor, or one that cannot be used now.
        NoHardware,
        NoDeviceCredential,
        SecurityUpdateRequired,
        // Any other error of the prompt, or a prompt that could not be shown.
        Failed,
    };
    Q_ENUM(Outcome)

    enum Authenticator {
        StrongBiometric = 0x1,
        // API level 30 and later only.
        DeviceCredential = 0x2,
    };
    Q_DECLARE_FLAGS(Authenticators, Authenticator)

    // The prompt's texts. A prompt without the device credential has a negative button,
    // labelled cancelText, which must not be empty then; title must never be.
    struct Prompt
    {
        QString title;
        QString subtitle;
        QString description;
        QString cancelText;
    };

    explicit BiometricAuthentication(QObject *parent = nullptr);
    ~BiometricAuthentication() override;

    // Shows the prompt for cipher. False when it could not be built (the texts, the
    // authenticators at this API level, the library's Java class missing from the app):
    // errorString() says why and finished() does not come. Otherwise finished() comes
    // once. One prompt per object.
    bool start(const javax::crypto::Cipher &cipher, const Prompt &prompt, Authenticators authenticators);

    Outcome outcome() const { return m_outcome; }
    // After Succeeded: the Cipher that the prompt authenticated.
    javax::crypto::Cipher cipher() const { return m_cipher; }
    // The BIOMETRIC_ERROR_* code that gave the outcome, 0 for none.
    int errorCode() const { return m_errorCode; }
    // The system's message of that error, or why the prompt could not be built or shown.
    QString errorString() const { return m_errorString; }
    // After Succeeded on API level 30 and later: BiometricPrompt.AUTHENTICATION_RESULT_TYPE_*;
    // 0 otherwise.
    int authenticationType() const { return m_authenticationType; }
    // The attempts that failed (a finger not recognised) before the outcome.
    int failedAttempts() const { return m_failedAttempts; }

    // The outcome of BiometricPrompt's onAuthenticationError(errorCode).
    static Outcome outcomeOfError(int errorCode);

    // Whether a prompt for authenticators could authenticate the user now (Succeeded), or
    // the outcome it would have instead; shows nothing. Below API level 30 the platform
    // cannot tell for a strong biometric: no value.
    static std::optional<Outcome> availability(Authenticators authenticators);

Q_SIGNALS:
    void finished();

private:
    struct Callbacks;

    void succeed(const android::hardware::biometrics::BiometricPrompt::AuthenticationResult &result);
    void fail(Outcome outcome, int errorCode, const QString &errorString);
    void unregister();

    qint64 m_id = 0;
    android::os::CancellationSignal m_cancellation;
    javax::crypto::Cipher m_cipher;
    Outcome m_outcome = Outcome::Failed;
    int m_errorCode = 0;
    int m_authenticationType = 0;
    int m_failedAttempts = 0;
    QString m_errorString;
    bool m_started = false;
    bool m_finished = false;
};

} // namespace Credvault

Q_DECLARE_OPERATORS_FOR_FLAGS(Credvault::BiometricAuthentication::Authenticators)

#endif
