// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_HOSTPLATFORM_H
#define CREDVAULT_HOSTPLATFORM_H

// Control over the host platform layer, for tests and the example program.
// The host JVM stands in for Android: its "AndroidKeyStore" provider keeps RSA
// key pairs in this process's memory or, once a key directory is set, in files.
// Keys kept here are protected by no hardware; this is for development only.

#include "credvaulthostplatform_export.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace Credvault::HostPlatform {

// Keeps the emulated keystore's key pairs in the directory at path, one file
// per alias; the pairs already there are found again. An empty path keeps
// them in memory, in a store that starts empty. A missing directory is
// created with mode 0700; an existing one must have that mode. False when the
// directory cannot be used; the store is then unchanged. Without errorMessage
// the Java exception is described on the JVM's error output, as for any failed
// Java call; with it, nothing is printed and errorMessage says why in one line
// (empty on success).
CREDVAULTHOSTPLATFORM_EXPORT bool setKeyDirectory(const QString &path, QString *errorMessage = nullptr);

// The directory set with setKeyDirectory() as an absolute path, or empty.
CREDVAULTHOSTPLATFORM_EXPORT QString keyDirectory();

// Removes every key pair of the current store (the key files, for a key
// directory), resets generatedKeyPairCount() and leaves the faults alone.
CREDVAULTHOSTPLATFORM_EXPORT void clearKeyStore();

// The aliases of the current store, sorted.
CREDVAULTHOSTPLATFORM_EXPORT QStringList aliases();

// The key pairs that the "AndroidKeyStore" KeyPairGenerator made since the
// process started or clearKeyStore() was last called.
CREDVAULTHOSTPLATFORM_EXPORT int generatedKeyPairCount();

// The protection calls of the KeyGenParameterSpec.Builder (such as
// "setIsStrongBoxBacked(true)"), space-separated, of each key generation since
// the process started or clearKeyStore() was last called, oldest first; a
// generation that failed ends in " -> failed".
CREDVAULTHOSTPLATFORM_EXPORT QStringList keyGenerations();

// The device that the keystore stands in for. Keys made with
// setUnlockedDeviceRequired(true) refuse decryption with
// UserNotAuthenticatedException while it is locked (unlocked by default).
CREDVAULTHOSTPLATFORM_EXPORT void setDeviceLocked(bool locked);
// Whether the device has a secure lock screen (it has by default). Keys that
// require user authentication cannot be made without one; removing it makes
// every such key throw KeyPermanentlyInvalidatedException, for good.
CREDVAULTHOSTPLATFORM_EXPORT void setSecureLockScreen(bool secure);
// The user authenticates now: keys that require user authentication may be
// used for their validity from this moment. Nobody has authenticated at first.
CREDVAULTHOSTPLATFORM_EXPORT void authenticateUser();
// Whether the device has a StrongBox (default false, as on most phones);
// without one, key generation with setIsStrongBoxBacked(true) throws
// StrongBoxUnavailableException.
CREDVAULTHOSTPLATFORM_EXPORT void setStrongBoxAvailable(bool available);
// What android.os.Build.VERSION.SDK_INT says, 34 by default. As on Android, a
// member added after API level 28 throws NoSuchMethodError below its level:
// below 30, KeyGenParameterSpec.Builder.setUserAuthenticationParameters and the
// getUserAuthenticationType of KeyGenParameterSpec and KeyInfo; below 31,
// KeyInfo.getSecurityLevel.
CREDVAULTHOSTPLATFORM_EXPORT void setApiLevel(int level);
// Back to the defaults above, the biometric ones below included (the scripted
// answers and the prompt counts are forgotten, a prompt still shown stays);
// keys stay as they are.
CREDVAULTHOSTPLATFORM_EXPORT void resetDevice();

// The device's biometrics, for BiometricPrompt and BiometricManager. By default
// it has a sensor with a biometric enrolled.
CREDVAULTHOSTPLATFORM_EXPORT void setBiometricHardware(bool present);
// Removing the last biometric invalidates every key that needs authentication for
// each use and takes a strong biometric only (KeyPermanentlyInvalidatedException
// at Cipher.init, for good), as enrolBiometric() does; without a biometric, such
// a key cannot be made. Per-use keys that take the device credential too stay.
CREDVAULTHOSTPLATFORM_EXPORT void setBiometricsEnrolled(bool enrolled);
// A new biometric is enrolled: the biometric-only per-use keys made before are
// invalid for good. Like the lock screen's removal, an enrolment change belongs
// to the process: a new process starts at the first enrolment again, so that
// in it a key of a key directory made after a change reads as invalidated.
CREDVAULTHOSTPLATFORM_EXPORT void enrolBiometric();

// What the scripted user does with a biometric prompt.
enum class PromptAnswer {
    // Never answers: the prompt stays until cancelled through its
    // CancellationSignal, which gives BIOMETRIC_ERROR_CANCELED.
    Unanswered,
    // Authenticates with a biometric (result type AUTHENTICATION_RESULT_TYPE_BIOMETRIC);
    // nothing happens when the device has no usable biometric.
    Biometric,
    // Authenticates with the device credential; nothing happens when the
    // prompt does not offer it or the device has no secure lock screen.
    DeviceCredential,
    // Cancels the prompt: BIOMETRIC_ERROR_USER_CANCELED.
    UserCancel,
    // Presses the negative button: its listener is called, no error comes;
    // nothing happens when the prompt has no negative button.
    NegativeButton,
    // onAuthenticationError with the given code (BIOMETRIC_ERROR_LOCKOUT, ...).
    Error
};

// Scripts the answer to the next prompt that has none yet: failedAttempts
// calls of onAuthenticationFailed, then the answer (errorCode for Error). A
// prompt without a scripted answer is Unanswered. Before answering, the device
// refuses a prompt it cannot serve, as Android does: BIOMETRIC_ERROR_NO_DEVICE_CREDENTIAL
// when the prompt offers the credential and there is no secure lock screen,
// else (no credential usable) BIOMETRIC_ERROR_HW_NOT_PRESENT without a sensor
// and BIOMETRIC_ERROR_NO_BIOMETRICS without an enrolled biometric. Callbacks
// come from a thread of the device's own through the prompt's executor; a
// success authorises the keystore operation of the prompt's Cipher, once.
CREDVAULTHOSTPLATFORM_EXPORT void answerNextPrompt(PromptAnswer answer, int failedAttempts = 0,
                                                   int errorCode = 0);
// The prompts shown since the process started or resetDevice() was called.
CREDVAULTHOSTPLATFORM_EXPORT int promptsShown();
// Their title, subtitle, description and negative button text, joined with "|",
// oldest first.
CREDVAULTHOSTPLATFORM_EXPORT QStringList promptTexts();
// How many shown prompts CancellationSignal.cancel() dismissed.
CREDVAULTHOSTPLATFORM_EXPORT int promptCancellations();
// Whether a prompt is shown now.
CREDVAULTHOSTPLATFORM_EXPORT bool promptShowing();

enum class Fault {
    // The operation throws org.credvault.host.InjectedFaultException, a
    // java.security.ProviderException with the message "Injected fault: "
    // and the operation's name.
    Throw,
    // The operation returns null, or false for containsAlias; a void operation
    // returns without doing anything; getInstance is not affected.
    ReturnNull
};

// Makes operation fail: the next skip calls run normally, then times calls
// fail (every later call when times is negative), then calls run normally
// again. A new fault for an operation replaces its previous one. Operations:
// "KeyStore.getInstance", "KeyStore.load", "KeyStore.containsAlias",
// "KeyStore.getEntry", "KeyStore.deleteEntry", "KeyPairGenerator.getInstance",
// "KeyPairGenerator.initialize", "KeyPairGenerator.generateKeyPair" and
// "Certificate.getPublicKey". getInstance faults come out of Java's
// getInstance wrapped in its own exception ("AndroidKeyStore not found" for
// KeyStore), with the injected one as the cause.
CREDVAULTHOSTPLATFORM_EXPORT void injectFault(const QString &operation, Fault fault, int skip = 0,
                                              int times = 1);

// Removes every injected fault.
CREDVAULTHOSTPLATFORM_EXPORT void clearFaults();

// Removes a JCA provider ("SunJCE", "SunRsaSign", "SUN", ...) from the JVM, so
// that the services it offers fail for real. False when it was not installed.
CREDVAULTHOSTPLATFORM_EXPORT bool removeProvider(const QString &name);

// Restores the JVM's providers as they were at start-up, in their order; also
// undoes providers that a test added with java.security.Security.
CREDVAULTHOSTPLATFORM_EXPORT void restoreProviders();

// Why the JVM or the host classes could not be set up, empty when all is well.
CREDVAULTHOSTPLATFORM_EXPORT QString lastJvmError();

#ifdef CREDVAULT_HOST_JNI_HOOKS
// Java calls made through QJniEnvironment, and so through QJniObject: every
// JNI function that runs a Java method or constructor, i.e. the Call<Type>Method,
// CallNonvirtual<Type>Method, CallStatic<Type>Method and NewObject families in
// their variadic, V and A forms; a variadic call counts once. Class lookups,
// field access, strings, arrays, references and exception handling are not
// Java calls, even where the JVM runs a static initialiser for them. Calls on
// a JNIEnv obtained elsewhere (JNI_OnLoad, a native method's argument) are not
// seen. While neither counting nor a failure is asked for, QJniEnvironment
// hands out the thread's real JNIEnv and nothing is counted.
// (Built with CREDVAULT_HOST_JNI_HOOKS, the default of the host platform.)

// Counts Java calls while on; off by default.
CREDVAULTHOSTPLATFORM_EXPORT void setJavaCallCounting(bool on);

// The Java calls counted since the last resetJavaCallCount().
CREDVAULTHOSTPLATFORM_EXPORT quint64 javaCallCount();

CREDVAULTHOSTPLATFORM_EXPORT void resetJavaCallCount();

// Makes the n-th Java call from now fail, whether counting is on or not: instead
// of calling Java it throws a java.lang.RuntimeException "Injected JNI fault at
// call <n> (<JNI function> <class>.<method>)" and returns 0, false or null, as
// a throwing Java method would. Only that one call fails; 0 cancels.
CREDVAULTHOSTPLATFORM_EXPORT void failJavaCall(quint64 n);

// True once the call chosen with failJavaCall() has failed.
CREDVAULTHOSTPLATFORM_EXPORT bool injectedJavaCallFailed();

// The call that failed, as "<JNI function> <class>.<method>", e.g.
// "CallBooleanMethodV java.security.KeyStore.containsAlias"; empty before.
CREDVAULTHOSTPLATFORM_EXPORT QString injectedJavaCall();

// Where killAtJavaCall() ends the process: as the call is about to run, or
// once it has returned.
enum class KillPoint { BeforeCall, AfterCall };

// Ends the process with SIGKILL at the n-th Java call from now, counted as
// failJavaCall() counts: a process that dies at a chosen step of a job, for
// tests of what such a death leaves behind. 0 cancels.
CREDVAULTHOSTPLATFORM_EXPORT void killAtJavaCall(quint64 n, KillPoint point);

// Makes the thread that makes the n-th Java call from now, counted as
// failJavaCall() counts, wait before that call until releaseHeldJavaCall():
// a job stopped at a chosen step of its work. 0 cancels.
CREDVAULTHOSTPLATFORM_EXPORT void holdAtJavaCall(quint64 n);
// Whether a thread waits at the call chosen with holdAtJavaCall().
CREDVAULTHOSTPLATFORM_EXPORT bool javaCallHeld();
// Lets the held call run, or cancels the hold when none waits yet.
CREDVAULTHOSTPLATFORM_EXPORT void releaseHeldJavaCall();
#endif

} // namespace Credvault::HostPlatform

#endif
