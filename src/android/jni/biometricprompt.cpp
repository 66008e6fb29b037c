// SPDX-License-Identifier: BSD-3-Clause
#include "biometricprompt.h"

#include "javamethod.h"

namespace Credvault::android::hardware::biometrics {

// Builds and shows the system's biometric prompt through JNI. A Builder made from a context goes
// through the setters to build(), and authenticate() starts the resulting prompt with a cipher
// wrapped in a CryptoObject. An invalid handle makes each later call of the chain return an
// invalid one, so a caller can check once at the end. The outcome arrives through the callback,
// whose result gives the CryptoObject back.
BiometricPrompt::CryptoObject::CryptoObject(const javax::crypto::Cipher &cipher)
    : java::lang::Object(QJniObject("android/hardware/biometrics/BiometricPrompt$CryptoObject",
                                    "(Ljavax/crypto/Cipher;)V", cipher.object()))
{
    // A constructor returns nothing to tell failure with: if the Java one threw, the handle is
    // invalid, and isValid() tells.
    handleExceptions();
}

javax::crypto::Cipher BiometricPrompt::CryptoObject::getCipher() const
{
    if (!isValid())
        return {};
    return checkedResult<javax::crypto::Cipher>(callObjectMethod("getCipher", "()Ljavax/crypto/Cipher;"));
}

BiometricPrompt::CryptoObject BiometricPrompt::AuthenticationResult::getCryptoObject() const
{
    if (!isValid())
        return {};
    // JNI names a nested class with a dollar sign; any other separator would make the method
    // lookup fail.
    return checkedResult<CryptoObject>(
        callObjectMethod("getCryptoObject", "()Landroid/hardware/biometrics/BiometricPrompt$CryptoObject;"));
}

bool BiometricPrompt::AuthenticationResult::getAuthenticationType(int *type) const
{
    if (!isValid())
        return false;
    QJniEnvironment env;
    const jint value = JavaMethod(env, *this, "getAuthenticationType", "()I").callInt();
    // An int cannot show a failed call as an invalid handle can, so the outcome is returned and
    // *type is written on success only.
    if (!handleExceptions())
        return false;
    *type = int(value);
    return true;
}

BiometricPrompt::Builder::Builder(const android::content::Context &context)
    : java::lang::Object(QJniObject("android/hardware/biometrics/BiometricPrompt$Builder",
                                    "(Landroid/content/Context;)V", context.object()))
{
    handleExceptions();
}

// Const covers the handle alone: the Java builder changes in place and returns itself, so other
// handles to it see the title too.
BiometricPrompt::Builder BiometricPrompt::Builder::setTitle(const QString &title) const
{
    if (!isValid())
        return {};
    const QJniObject text = QJniObject::fromString(title);
    // The signature has to name the declared parameter type, CharSequence; with String, the lookup
    // would find no method.
    return checkedResult<Builder>(callObjectMethod(
        "setTitle", "(Ljava/lang/CharSequence;)Landroid/hardware/biometrics/BiometricPrompt$Builder;",
        text.object()));
}

BiometricPrompt::Builder BiometricPrompt::Builder::setSubtitle(const QString &subtitle) const
{
    if (!isValid())
        return {};
    const QJniObject text = QJniObject::fromString(subtitle);
    return checkedResult<Builder>(callObjectMethod(
        "setSubtitle", "(Ljava/lang/CharSequence;)Landroid/hardware/biometrics/BiometricPrompt$Builder;",
        text.object()));
}

BiometricPrompt::Builder BiometricPrompt::Builder::setDescription(const QString &description) const
{
    if (!isValid())
        return {};
    const QJniObject text = QJniObject::fromString(description);
    return checkedResult<Builder>(callObjectMethod(
        "setDescription", "(Ljava/lang/CharSequence;)Landroid/hardware/biometrics/BiometricPrompt$Builder;",
        text.object()));
}

// The platform runs the listener on the executor given here when the user presses the button.
BiometricPrompt::Builder BiometricPrompt::Builder::setNegativeButton(
    const QString &text, const java::util::concurrent::Executor &executor,
    const android::content::DialogInterface::OnClickListener &listener) const
{
    if (!isValid())
        return {};
    const QJniObject javaText = QJniObject::fromString(text);
    return checkedResult<Builder>(callObjectMethod("setNegativeButton",
                                                   "(Ljava/lang/CharSequence;Ljava/util/concurrent/Executor;"
                                                   "Landroid/content/DialogInterface$OnClickListener;)"
                                                   "Landroid/hardware/biometrics/BiometricPrompt$Builder;",
                                                   javaText.object(), executor.object(), listener.object()));
}

// A bit set: strong biometric (15) with device credential (32768) is 32783. The platform's build()
// refuses a negative button together with device credential, and demands one without it.
BiometricPrompt::Builder BiometricPrompt::Builder::setAllowedAuthenticators(int authenticators) const
{
    if (!isValid())
        return {};
    return checkedResult<Builder>(callObjectMethod("setAllowedAuthenticators",
                                                   "(I)Landroid/hardware/biometrics/BiometricPrompt$Builder;",
                                                   jint(authenticators)));
}

BiometricPrompt BiometricPrompt::Builder::build() const
{
    if (!isValid())
        return {};
    // Java checks the settings together only here, and throws if, say, the title is missing.
    return checkedResult<BiometricPrompt>(
        callObjectMethod("build", "()Landroid/hardware/biometrics/BiometricPrompt;"));
}

// True means that the prompt was started, not that the user authenticated.
bool BiometricPrompt::authenticate(const CryptoObject &crypto, const android::os::CancellationSignal &cancel,
                                   const java::util::concurrent::Executor &executor,
                                   const AuthenticationCallback &callback, QString *errorText) const
{
    // On this path errorText is left as it was.
    if (!isValid())
        return false;
    QJniEnvironment env;
    JavaMethod(env, *this, "authenticate",
               "(Landroid/hardware/biometrics/BiometricPrompt$CryptoObject;Landroid/os/CancellationSignal;"
               "Ljava/util/concurrent/Executor;Landroid/hardware/biometrics/"
               "BiometricPrompt$AuthenticationCallback;)V")
        .callVoid(crypto.object(), cancel.object(), executor.object(), callback.object());
    // The Java method returns void, so an exception is the only sign that the call failed.
    return captureException(errorText);
}

} // namespace Credvault::android::hardware::biometrics
