// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_ANDROID_HARDWARE_BIOMETRICS_BIOMETRICPROMPT_H
#define CREDVAULT_ANDROID_HARDWARE_BIOMETRICS_BIOMETRICPROMPT_H

#include "cancellationsignal.h"
#include "cipher.h"
#include "context.h"
#include "dialoginterface.h"
#include "executor.h"
#include "object.h"

namespace Credvault::android::hardware::biometrics {

// The system's biometric prompt (API level 28), which may offer the device credential too
// (API level 30).
class CREDVAULT_EXPORT BiometricPrompt : public java::lang::Object
{
public:
    using java::lang::Object::Object;

    // What the prompt authenticates for: here a Cipher of a key that needs a prompt per use.
    class CREDVAULT_EXPORT CryptoObject : public java::lang::Object
    {
    public:
        using java::lang::Object::Object;
        explicit CryptoObject(const javax::crypto::Cipher &cipher);

        javax::crypto::Cipher getCipher() const;
    };

    // The prompt's callback: an abstract class, extended by the library's own Java class.
    class CREDVAULT_EXPORT AuthenticationCallback : public java::lang::Object
    {
    public:
        using java::lang::Object::Object;
    };

    // What onAuthenticationSucceeded() hands over.
    class CREDVAULT_EXPORT AuthenticationResult : public java::lang::Object
    {
    public:
        using java::lang::Object::Object;

        CryptoObject getCryptoObject() const;
        // API level 30: AUTHENTICATION_RESULT_TYPE_*; false when the call failed.
        bool getAuthenticationType(int *type) const;
    };

    // Each setter returns a wrapper on the builder that Java returns; go on with that one.
    class CREDVAULT_EXPORT Builder : public java::lang::Object
    {
    public:
        Builder() = default;
        using java::lang::Object::Object;
        explicit Builder(const android::content::Context &context);

        Builder setTitle(const QString &title) const;
        Builder setSubtitle(const QString &subtitle) const;
        Builder setDescription(const QString &description) const;
        Builder setNegativeButton(const QString &text, const java::util::concurrent::Executor &executor,
                                  const android::content::DialogInterface::OnClickListener &listener) const;
        // API level 30; a bit set of BiometricManager.Authenticators.
        Builder setAllowedAuthenticators(int authenticators) const;
        BiometricPrompt build() const;
    };

    // Shows the prompt; the callback's methods run on executor. On failure (no prompt shown,
    // no callback to come) returns false and errorText, when given, receives the text of
    // the Java exception.
    bool authenticate(const CryptoObject &crypto, const android::os::CancellationSignal &cancel,
                      const java::util::concurrent::Executor &executor,
                      const AuthenticationCallback &callback, QString *errorText = nullptr) const;

    // The platform's BiometricPrompt.BIOMETRIC_ERROR_* values: every one of API levels 28 to 35
    // (NO_DEVICE_CREDENTIAL from 29, SECURITY_UPDATE_REQUIRED from 30).
    static constexpr int BIOMETRIC_ERROR_HW_UNAVAILABLE = 1;
    static constexpr int BIOMETRIC_ERROR_UNABLE_TO_PROCESS = 2;
    static constexpr int BIOMETRIC_ERROR_TIMEOUT = 3;
    static constexpr int BIOMETRIC_ERROR_NO_SPACE = 4;
    static constexpr int BIOMETRIC_ERROR_CANCELED = 5;
    static constexpr int BIOMETRIC_ERROR_LOCKOUT = 7;
    static constexpr int BIOMETRIC_ERROR_VENDOR = 8;
    static constexpr int BIOMETRIC_ERROR_LOCKOUT_PERMANENT = 9;
    static constexpr int BIOMETRIC_ERROR_USER_CANCELED = 10;
    static constexpr int BIOMETRIC_ERROR_NO_BIOMETRICS = 11;
    static constexpr int BIOMETRIC_ERROR_HW_NOT_PRESENT = 12;
    static constexpr int BIOMETRIC_ERROR_NO_DEVICE_CREDENTIAL = 14;
    static constexpr int BIOMETRIC_ERROR_SECURITY_UPDATE_REQUIRED = 15;

    // The platform's BiometricPrompt.AUTHENTICATION_RESULT_TYPE_* values, from API level 30.
    static constexpr int AUTHENTICATION_RESULT_TYPE_DEVICE_CREDENTIAL = 1;
    static constexpr int AUTHENTICATION_RESULT_TYPE_BIOMETRIC = 2;

    // The platform's Authenticators.BIOMETRIC_STRONG, of BiometricManager, from API level 30.
    static constexpr int AUTHENTICATORS_BIOMETRIC_STRONG = 0x000F;
    // The platform's Authenticators.DEVICE_CREDENTIAL.
    static constexpr int AUTHENTICATORS_DEVICE_CREDENTIAL = 0x8000;
};

} // namespace Credvault::android::hardware::biometrics

#endif
