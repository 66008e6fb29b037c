// SPDX-License-Identifier: BSD-3-Clause
#include "hostplatform.h"

#include "javavirtualmachine.h"
#include "jnihooks.h"

#include <QJniEnvironment>
#include <QJniObject>

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

namespace Credvault::HostPlatform {

namespace {

// The class name is in JNI form, with slashes. The functions below that ask Java something call a
// static method of this class by name and signature, so a method renamed or retyped in Java fails
// at run time, not when this code is compiled. The device, key and prompt state they set or read
// is kept by none of the variables here. The hook functions at the end go to JniHooks instead.
constexpr char platformClass[] = "org/credvault/host/HostPlatform";

// Copies a Java String[] element by element. An invalid array, as a failed call yields, gives an
// empty list, so callers cannot tell a failure from an array without elements.
QStringList fromJavaStringArray(const QJniObject &array)
{
    QStringList result;
    if (!array.isValid())
        return result;
    QJniEnvironment env;
    const auto strings = array.object<jobjectArray>();
    const jsize count = env->GetArrayLength(strings);
    for (jsize i = 0; i < count; ++i) {
        jobject element = env->GetObjectArrayElement(strings, i);
        // A failure part way drops the strings gathered so far: callers get the whole array or
        // nothing.
        if (env.checkAndClearExceptions())
            return QStringList();
        // fromLocalRef() takes over the element's local reference and frees it, so a long array
        // does not pile up one reference per element.
        result.append(QJniObject::fromLocalRef(element).toString());
    }
    return result;
}

} // namespace

// The caller's choice of errorMessage picks the Java method: without it a boolean answer is
// enough, with it the answer is a text in which empty means success. An empty path is passed on
// empty and is not made absolute.
bool setKeyDirectory(const QString &path, QString *errorMessage)
{
    // Java resolves relative paths against the directory that was current when
    // the VM started, not against the process's current one.
    const QString directory = path.isEmpty() ? QString() : QFileInfo(path).absoluteFilePath();
    const QJniObject javaPath = QJniObject::fromString(directory);
    if (!errorMessage)
        return QJniObject::callStaticMethod<jboolean>(platformClass, "setKeyDirectory",
                                                      "(Ljava/lang/String;)Z", javaPath.object<jstring>());
    // Java answers with the reason rather than an exception, which would be
    // described with its whole stack trace.
    const QJniObject problem = QJniObject::callStaticObjectMethod(platformClass, "useKeyDirectory",
                                                                  "(Ljava/lang/String;)Ljava/lang/String;",
                                                                  javaPath.object<jstring>());
    // An invalid object means that the call itself gave no answer, which must not be mistaken for
    // the empty text of a success. The VM's recorded error is then the best explanation.
    QString reason = problem.isValid() ? problem.toString() : JavaVirtualMachine::lastError();
    // lastError() is empty when the VM runs well and just this call failed. Without a text of its
    // own, that failure would be returned as true below.
    if (!problem.isValid() && reason.isEmpty())
        reason = QStringLiteral("The host platform's Java code could not be called");
    *errorMessage = reason;
    // For example, a valid but empty answer returns true and leaves *errorMessage empty, while any
    // text returns false and is what the caller reads.
    return reason.isEmpty();
}

QString keyDirectory()
{
    return QJniObject::callStaticObjectMethod(platformClass, "keyDirectory", "()Ljava/lang/String;")
        .toString();
}

void clearKeyStore()
{
    QJniObject::callStaticMethod<void>(platformClass, "clearKeyStore", "()V");
}

QStringList aliases()
{
    return fromJavaStringArray(
        QJniObject::callStaticObjectMethod(platformClass, "aliases", "()[Ljava/lang/String;"));
}

int generatedKeyPairCount()
{
    return QJniObject::callStaticMethod<jint>(platformClass, "generatedKeyPairCount", "()I");
}

QStringList keyGenerations()
{
    return fromJavaStringArray(
        QJniObject::callStaticObjectMethod(platformClass, "keyGenerations", "()[Ljava/lang/String;"));
}

void setDeviceLocked(bool locked)
{
    // JNI neither checks nor converts an argument against the signature, so the cast has to give
    // the type that the Z stands for.
    QJniObject::callStaticMethod<void>(platformClass, "setDeviceLocked", "(Z)V", jboolean(locked));
}

void setSecureLockScreen(bool secure)
{
    QJniObject::callStaticMethod<void>(platformClass, "setSecureLockScreen", "(Z)V", jboolean(secure));
}

void authenticateUser()
{
    QJniObject::callStaticMethod<void>(platformClass, "authenticateUser", "()V");
}

void setStrongBoxAvailable(bool available)
{
    QJniObject::callStaticMethod<void>(platformClass, "setStrongBoxAvailable", "(Z)V", jboolean(available));
}

void setApiLevel(int level)
{
    QJniObject::callStaticMethod<void>(platformClass, "setApiLevel", "(I)V", jint(level));
}

void resetDevice()
{
    QJniObject::callStaticMethod<void>(platformClass, "resetDevice", "()V");
}

void setBiometricHardware(bool present)
{
    QJniObject::callStaticMethod<void>(platformClass, "setBiometricHardware", "(Z)V", jboolean(present));
}

void setBiometricsEnrolled(bool enrolled)
{
    QJniObject::callStaticMethod<void>(platformClass, "setBiometricsEnrolled", "(Z)V", jboolean(enrolled));
}

void enrolBiometric()
{
    QJniObject::callStaticMethod<void>(platformClass, "enrolBiometric", "()V");
}

// The answer crosses to Java as its number, so an enumerator inserted in the middle would shift
// the meaning of those after it unless the Java constants change too.
void answerNextPrompt(PromptAnswer answer, int failedAttempts, int errorCode)
{
    // The Java side's ANSWER_* values follow the enumerators' order.
    QJniObject::callStaticMethod<void>(platformClass, "answerNextPrompt", "(III)V", jint(answer),
                                       jint(failedAttempts), jint(errorCode));
}

int promptsShown()
{
    return QJniObject::callStaticMethod<jint>(platformClass, "promptsShown", "()I");
}

QStringList promptTexts()
{
    return fromJavaStringArray(
        QJniObject::callStaticObjectMethod(platformClass, "promptTexts", "()[Ljava/lang/String;"));
}

int promptCancellations()
{
    return QJniObject::callStaticMethod<jint>(platformClass, "promptCancellations", "()I");
}

bool promptShowing()
{
    return QJniObject::callStaticMethod<jboolean>(platformClass, "promptShowing", "()Z");
}

// Java gets the kind of fault as a boolean: true for ReturnNull, false for any other enumerator. A
// further kind of fault would need another signature.
void injectFault(const QString &operation, Fault fault, int skip, int times)
{
    // The Java string is kept in a variable because object<jstring>() only lends its reference,
    // which has to stay valid until the call returns.
    const QJniObject name = QJniObject::fromString(operation);
    QJniObject::callStaticMethod<void>(platformClass, "injectFault", "(Ljava/lang/String;ZII)V",
                                       name.object<jstring>(), jboolean(fault == Fault::ReturnNull),
                                       jint(skip), jint(times));
}

void clearFaults()
{
    QJniObject::callStaticMethod<void>(platformClass, "clearFaults", "()V");
}

bool removeProvider(const QString &name)
{
    const QJniObject javaName = QJniObject::fromString(name);
    return QJniObject::callStaticMethod<jboolean>(platformClass, "removeProvider", "(Ljava/lang/String;)Z",
                                                  javaName.object<jstring>());
}

void restoreProviders()
{
    QJniObject::callStaticMethod<void>(platformClass, "restoreProviders", "()V");
}

QString lastJvmError()
{
    // Starts the VM if nothing did yet, so that the answer is meaningful.
    JavaVirtualMachine::instance();
    // The first recorded error is kept, so this tells the original cause and not the latest
    // failure. It is empty when nothing was recorded.
    return JavaVirtualMachine::lastError();
}

#ifdef CREDVAULT_HOST_JNI_HOOKS
void setJavaCallCounting(bool on)
{
    JniHooks::setCounting(on);
}

quint64 javaCallCount()
{
    return JniHooks::count();
}

void resetJavaCallCount()
{
    JniHooks::resetCount();
}

// Calls are numbered from 1, starting with the next one; 0 calls the failure off.
void failJavaCall(quint64 n)
{
    JniHooks::failCall(n);
}

bool injectedJavaCallFailed()
{
    return JniHooks::injectedFailure();
}

QString injectedJavaCall()
{
    return JniHooks::injectedCall();
}

void killAtJavaCall(quint64 n, KillPoint point)
{
    JniHooks::killAtCall(n, point == KillPoint::AfterCall);
}

// The chosen call blocks its own thread, so another thread has to wait for javaCallHeld() and then
// call releaseHeldJavaCall().
void holdAtJavaCall(quint64 n)
{
    JniHooks::holdAtCall(n);
}

bool javaCallHeld()
{
    return JniHooks::callHeld();
}

void releaseHeldJavaCall()
{
    JniHooks::releaseHeldCall();
}
#endif

} // namespace Credvault::HostPlatform
