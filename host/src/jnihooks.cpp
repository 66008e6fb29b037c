// SPDX-License-Identifier: BSD-3-Clause
#include "jnihooks.h"

#include <QtCore/QMutex>
#include <QtCore/QWaitCondition>

#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <type_traits>

// clang-format off
// Every entry of the JNI function table that runs no Java code, in table order.
// The interposed table forwards them unchanged.
#define CREDVAULT_JNI_PLAIN_ENTRIES(X)                                                                       \
    X(GetVersion) X(DefineClass) X(FindClass) X(FromReflectedMethod) X(FromReflectedField)                   \
    X(ToReflectedMethod) X(GetSuperclass) X(IsAssignableFrom) X(ToReflectedField) X(Throw) X(ThrowNew)       \
    X(ExceptionOccurred) X(ExceptionDescribe) X(ExceptionClear) X(FatalError) X(PushLocalFrame)              \
    X(PopLocalFrame) X(NewGlobalRef) X(DeleteGlobalRef) X(DeleteLocalRef) X(IsSameObject) X(NewLocalRef)     \
    X(EnsureLocalCapacity) X(AllocObject) X(GetObjectClass) X(IsInstanceOf) X(GetMethodID) X(GetFieldID)     \
    X(GetObjectField) X(GetBooleanField) X(GetByteField) X(GetCharField) X(GetShortField) X(GetIntField)     \
    X(GetLongField) X(GetFloatField) X(GetDoubleField) X(SetObjectField) X(SetBooleanField)                  \
    X(SetByteField) X(SetCharField) X(SetShortField) X(SetIntField) X(SetLongField) X(SetFloatField)         \
    X(SetDoubleField) X(GetStaticMethodID) X(GetStaticFieldID) X(GetStaticObjectField)                       \
    X(GetStaticBooleanField) X(GetStaticByteField) X(GetStaticCharField) X(GetStaticShortField)              \
    X(GetStaticIntField) X(GetStaticLongField) X(GetStaticFloatField) X(GetStaticDoubleField)                \
    X(SetStaticObjectField) X(SetStaticBooleanField) X(SetStaticByteField) X(SetStaticCharField)             \
    X(SetStaticShortField) X(SetStaticIntField) X(SetStaticLongField) X(SetStaticFloatField)                 \
    X(SetStaticDoubleField) X(NewString) X(GetStringLength) X(GetStringChars) X(ReleaseStringChars)          \
    X(NewStringUTF) X(GetStringUTFLength) X(GetStringUTFChars) X(ReleaseStringUTFChars) X(GetArrayLength)    \
    X(NewObjectArray) X(GetObjectArrayElement) X(SetObjectArrayElement) X(NewBooleanArray) X(NewByteArray)   \
    X(NewCharArray) X(NewShortArray) X(NewIntArray) X(NewLongArray) X(NewFloatArray) X(NewDoubleArray)       \
    X(GetBooleanArrayElements) X(GetByteArrayElements) X(GetCharArrayElements) X(GetShortArrayElements)      \
    X(GetIntArrayElements) X(GetLongArrayElements) X(GetFloatArrayElements) X(GetDoubleArrayElements)        \
    X(ReleaseBooleanArrayElements) X(ReleaseByteArrayElements) X(ReleaseCharArrayElements)                   \
    X(ReleaseShortArrayElements) X(ReleaseIntArrayElements) X(ReleaseLongArrayElements)                      \
    X(ReleaseFloatArrayElements) X(ReleaseDoubleArrayElements) X(GetBooleanArrayRegion)                      \
    X(GetByteArrayRegion) X(GetCharArrayRegion) X(GetShortArrayRegion) X(GetIntArrayRegion)                  \
    X(GetLongArrayRegion) X(GetFloatArrayRegion) X(GetDoubleArrayRegion) X(SetBooleanArrayRegion)            \
    X(SetByteArrayRegion) X(SetCharArrayRegion) X(SetShortArrayRegion) X(SetIntArrayRegion)                  \
    X(SetLongArrayRegion) X(SetFloatArrayRegion) X(SetDoubleArrayRegion) X(RegisterNatives)                  \
    X(UnregisterNatives) X(MonitorEnter) X(MonitorExit) X(GetJavaVM) X(GetStringRegion)                      \
    X(GetStringUTFRegion) X(GetPrimitiveArrayCritical) X(ReleasePrimitiveArrayCritical)                      \
    X(GetStringCritical) X(ReleaseStringCritical) X(NewWeakGlobalRef) X(DeleteWeakGlobalRef)                 \
    X(ExceptionCheck) X(NewDirectByteBuffer) X(GetDirectBufferAddress) X(GetDirectBufferCapacity)            \
    X(GetObjectRefType) X(GetModule)

// The entries that run a Java method: <Prefix><Type>Method in its variadic, V and A forms.
#define CREDVAULT_JNI_RESULT_TYPES(X, Prefix)                                                                \
    X(Prefix, Object) X(Prefix, Boolean) X(Prefix, Byte) X(Prefix, Char) X(Prefix, Short) X(Prefix, Int)     \
    X(Prefix, Long) X(Prefix, Float) X(Prefix, Double) X(Prefix, Void)
// Calls X for 30 pairs, ten result types for each of three prefixes. A pair stands for three table
// entries: (CallStatic, Int) means CallStaticIntMethod, CallStaticIntMethodV and
// CallStaticIntMethodA. The NewObject entries do not fit this naming and are handled on their own
// below.
#define CREDVAULT_JNI_METHOD_CALLS(X)                                                                        \
    CREDVAULT_JNI_RESULT_TYPES(X, Call)                                                                      \
    CREDVAULT_JNI_RESULT_TYPES(X, CallNonvirtual)                                                            \
    CREDVAULT_JNI_RESULT_TYPES(X, CallStatic)
// clang-format on

namespace Credvault::HostPlatform {

// Sums up the switches below and is stored by updateActive(). A countdown that runs out does not
// refresh it; the functions that set or clear a switch do. Like the other atomics here it is
// constant-initialised, so it can be read from another library's static initialiser.
std::atomic<bool> JniHooks::s_active {false};

namespace {

std::atomic<bool> counting {false};
// Grows only while counting is on. Switching counting off keeps the number, and resetCount() alone
// sets it back.
std::atomic<quint64> callCount {0};
// The number given to failCall(), and the calls left until that one, itself
// included; 0 when no call is to fail.
std::atomic<quint64> failingCall {0};
// failCall(3) stores 3 in both variables. This one goes 3, 2, 1, 0 as calls come in and the call
// that takes it from 1 to 0 fails, while failingCall keeps the 3 for the exception's message.
std::atomic<quint64> callsUntilFailure {0};
// The calls left until the one at which the process is killed, itself included.
std::atomic<quint64> callsUntilKill {0};
// Matters only when the kill countdown reaches its call: false kills before the Java method runs,
// true after it has returned.
std::atomic<bool> killAfterCall {false};
// The calls left until the one that waits for releaseHeldCall(), itself included.
std::atomic<quint64> callsUntilHold {0};

// The meeting point of the held thread and the one that controls it. The held thread sets `held`,
// the controlling thread sets `release`, and both flags are used under the mutex only.
struct HeldCall
{
    QMutex mutex;
    QWaitCondition released;
    bool held = false;
    bool release = false;
};

// A function-local static is built on first use, and C++ makes that safe when several threads
// arrive together.
HeldCall &heldCall()
{
    static HeldCall held;
    return held;
}

// Blocks the calling thread in the middle of its JNI call, before Java is entered, until
// releaseHeldCall() lets it go.
void holdCall()
{
    HeldCall &held = heldCall();
    QMutexLocker locker(&held.mutex);
    held.held = true;
    // The wait gives up the mutex, so callHeld() and releaseHeldCall() can get in meanwhile. The
    // loop checks the flag again because a wait condition may wake up without cause.
    while (!held.release)
        held.released.wait(&held.mutex);
    // The woken thread clears both flags itself, so that the next hold starts from the beginning
    // and does not pass on an old release.
    held.held = false;
    held.release = false;
}

// What the last injected failure hit. It outlives the failure, which disarms itself at once, so
// that it can still be asked for afterwards.
struct InjectedFailure
{
    QMutex mutex;
    bool happened = false;
    QString call;
};

InjectedFailure &failureRecord()
{
    static InjectedFailure failure;
    return failure;
}

// The thread's interposed JNIEnv. Its table passes `real` on to the JVM, which
// with -Xcheck:jni insists on the env of the calling thread.
struct InterposedEnvironment
{
    // Has to stay the first member: callers hold a pointer to it, and realEnvironment() casts that
    // pointer back to the whole struct.
    JNIEnv env;
    JNIEnv *real;
};
// Only for a standard-layout type does a pointer to the first member also point to the struct,
// which the cast in realEnvironment() depends on.
static_assert(std::is_standard_layout_v<InterposedEnvironment>);

// A JNIEnv belongs to one thread, so each thread has its own copy. The pointer that interposed()
// returns is valid until that thread ends.
thread_local InterposedEnvironment threadEnvironment;

// Works only for an env that interposed() returned. With the JVM's own env, the cast would read
// memory that is no `real` pointer.
JNIEnv *realEnvironment(JNIEnv *env)
{
    return reinterpret_cast<InterposedEnvironment *>(env)->real;
}

// Counts down to the chosen call; true when this is it.
bool isChosenCall(std::atomic<quint64> &callsLeft)
{
    // Several threads may count down at once. With 2 left and two callers, one changes 2 to 1 and
    // gets false, the other changes 1 to 0 and gets true, so exactly one is chosen. A failed
    // exchange reloads `left`, and a 0 is not decremented, which would wrap round to a huge count.
    quint64 left = callsLeft.load(std::memory_order_relaxed);
    while (left != 0) {
        if (callsLeft.compare_exchange_weak(left, left - 1, std::memory_order_relaxed))
            return left == 1;
    }
    return false;
}

// SIGKILL cannot be caught, so no exit handler, destructor or Java shutdown hook runs: the process
// ends as in a real crash.
[[noreturn]] void killProcess()
{
    ::raise(SIGKILL);
    std::abort(); // not reached
}

// Run and RunThenKill both enter the Java method. Fail does not, so the method has no side effects
// then.
enum class CallFate { Run, Fail, RunThenKill };

// Counts one Java call and tells what becomes of it.
CallFate countCall()
{
    // Counting comes before the fate is known, so a call that is held or made to fail is counted
    // too.
    if (counting.load(std::memory_order_relaxed))
        callCount.fetch_add(1, std::memory_order_relaxed);
    // The hold comes first, so one call can be both held and, once released, killed or failed. The
    // three countdowns are separate, and each call that gets this far takes one off those that are
    // armed.
    if (isChosenCall(callsUntilHold))
        holdCall();
    if (isChosenCall(callsUntilKill)) {
        // Killing before the call means that Java never sees it. The other case has to be passed
        // back to runCall(), as the call is yet to be made.
        if (!killAfterCall.load(std::memory_order_relaxed))
            killProcess();
        return CallFate::RunThenKill;
    }
    return isChosenCall(callsUntilFailure) ? CallFate::Fail : CallFate::Run;
}

// Makes the real call, and kills the process after it when that was asked for.
template<typename R, typename Call>
R runCall(CallFate fate, Call call)
{
    // A void result cannot be stored in a variable, so the two cases need separate code.
    if constexpr (std::is_void_v<R>) {
        call();
        if (fate == CallFate::RunThenKill)
            killProcess();
    } else {
        // The result is held back until after the kill check: Java has finished its work by then,
        // but the caller never learns of it.
        R result = call();
        if (fate == CallFate::RunThenKill)
            killProcess();
        return result;
    }
}

// The result of a String method without arguments, or empty.
QString callStringMethod(JNIEnv *env, jobject target, const char *className, const char *methodName)
{
    // The env here is the JVM's own, so the calls made to describe a method are neither counted
    // nor made to fail. Local references and a pending exception are left for describeMethod() to
    // clean up.
    jclass clazz = env->FindClass(className);
    if (env->ExceptionCheck() || !clazz)
        return QString();
    const jmethodID method = env->GetMethodID(clazz, methodName, "()Ljava/lang/String;");
    if (env->ExceptionCheck() || !method)
        return QString();
    auto text = static_cast<jstring>(env->CallObjectMethod(target, method));
    if (env->ExceptionCheck() || !text)
        return QString();
    // The text is copied as UTF-16, which Java and QString share, so it needs no conversion and no
    // buffer to release.
    const jsize length = env->GetStringLength(text);
    QString result(length, Qt::Uninitialized);
    env->GetStringRegion(text, 0, length, reinterpret_cast<jchar *>(result.data()));
    return env->ExceptionCheck() ? QString() : result;
}

// "java.util.ArrayList.add" or "java.lang.StringBuilder.<init>"; whatever
// Java cannot tell is left out.
QString describeMethod(JNIEnv *env, const char *entry, jclass clazz, jobject object, jmethodID method)
{
    // The frame collects the local references made here, so the single PopLocalFrame() frees them
    // on whichever path was taken. At most six are made: the object's class, the reflected method,
    // and a class and a string for each of the two names. When the frame cannot be made, an
    // exception is pending and has to be cleared.
    if (env->PushLocalFrame(8) != JNI_OK) {
        env->ExceptionClear();
        return QString();
    }
    // An ordinary instance call passes no class, so the object's own class is used. A call made
    // through java.util.List on an ArrayList is therefore described as java.util.ArrayList.
    if (!clazz && object)
        clazz = env->GetObjectClass(object);
    QString description;
    if (clazz) {
        description = callStringMethod(env, clazz, "java/lang/Class", "getName");
        // Most JNI functions must not be called while an exception is pending, so a failed
        // getName() is cleared before going on. Nothing happens when none is pending.
        env->ExceptionClear();
        // Nine characters match NewObject, NewObjectV and NewObjectA alike. A constructor is
        // reflected as a Constructor and not as a Method, so its name is written here instead of
        // asked for.
        if (std::strncmp(entry, "NewObject", 9) == 0) {
            description += QLatin1String(".<init>");
        } else if (method) {
            // Ten characters match CallStaticIntMethodA but not CallNonvirtualIntMethodA.
            // ToReflectedMethod() has to be told correctly whether the method ID is a static one.
            const jboolean isStatic = std::strncmp(entry, "CallStatic", 10) == 0;
            const jobject reflected = env->ToReflectedMethod(clazz, method, isStatic);
            if (!env->ExceptionCheck() && reflected)
                description += QLatin1Char('.')
                    + callStringMethod(env, reflected, "java/lang/reflect/Method", "getName");
            env->ExceptionClear();
        }
    }
    env->PopLocalFrame(nullptr);
    return description;
}

// Makes the Java call fail as the Java method would by throwing: the exception
// is left pending and the call returns a zero value. One failure per failCall().
void throwInjectedFault(JNIEnv *env, const char *entry, jclass clazz, jobject object, jmethodID method)
{
    // Has to be read before the next line, which sets it to 0.
    const quint64 number = failingCall.load(std::memory_order_relaxed);
    // Disarms first, so that the calls after this one run normally. With 0, failCall() leaves the
    // failure record alone.
    JniHooks::failCall(0);
    // Gives, for example, "CallBooleanMethodV java.util.ArrayList.add". When nothing could be
    // found out about the method, trimming leaves just the entry's name.
    const QString call = QStringLiteral("%1 %2")
                             .arg(QLatin1String(entry), describeMethod(env, entry, clazz, object, method))
                             .trimmed();
    {
        // Recorded before the exception is thrown, so the record is complete when the caller sees
        // the failure. The block ends the lock before Java is called again.
        InjectedFailure &failure = failureRecord();
        QMutexLocker locker(&failure.mutex);
        failure.happened = true;
        failure.call = call;
    }
    const QByteArray message =
        QStringLiteral("Injected JNI fault at call %1 (%2)").arg(number).arg(call).toUtf8();
    jclass exceptionClass = env->FindClass("java/lang/RuntimeException");
    // When the class cannot be found, FindClass() has left its own exception pending, so the call
    // still fails with an exception.
    if (exceptionClass) {
        env->ThrowNew(exceptionClass, message.constData());
        env->DeleteLocalRef(exceptionClass);
    }
}

// Declared without a body: only the specialisation below can be used. It deduces the result and
// argument types from the table entry itself, so the forwarding function has exactly the signature
// that its slot needs.
template<auto Entry, typename = decltype(Entry)>
struct Forward;

template<auto Entry, typename R, typename... Args>
struct Forward<Entry, R (JNICALL *JNINativeInterface_::*)(JNIEnv *, Args...)>
{
    static R JNICALL call(JNIEnv *env, Args... args)
    {
        // The JVM is handed its own env and not the interposed one, in the table lookup as well as
        // in the argument.
        JNIEnv *real = realEnvironment(env);
        return (real->functions->*Entry)(real, args...);
    }
};

// The V and A forms, by the three shapes of their arguments; Name is the entry's.
template<auto Entry, const char *Name, typename = decltype(Entry)>
struct JavaCall;

// The shape of Call<Type>MethodV and Call<Type>MethodA. Arguments is deduced as a va_list or a
// jvalue array, so one specialisation serves both forms. No class is passed here, which leaves
// describeMethod() to ask the object for it.
template<auto Entry, const char *Name, typename R, typename Arguments>
struct JavaCall<Entry, Name, R (JNICALL *JNINativeInterface_::*)(JNIEnv *, jobject, jmethodID, Arguments)>
{
    static R JNICALL call(JNIEnv *env, jobject object, jmethodID method, Arguments arguments)
    {
        JNIEnv *real = realEnvironment(env);
        const CallFate fate = countCall();
        if (fate == CallFate::Fail) {
            throwInjectedFault(real, Name, nullptr, object, method);
            // Zero, false or null, and also valid when R is void. The pending exception is what
            // tells the caller of the failure.
            return R();
        }
        return runCall<R>(fate, [&] { return (real->functions->*Entry)(real, object, method, arguments); });
    }
};

// The shape of the CallStatic entries and of NewObjectV and NewObjectA, which take a class but no
// object. In C++ jclass is a type of its own, so the compiler can tell this shape from the one
// above.
template<auto Entry, const char *Name, typename R, typename Arguments>
struct JavaCall<Entry, Name, R (JNICALL *JNINativeInterface_::*)(JNIEnv *, jclass, jmethodID, Arguments)>
{
    static R JNICALL call(JNIEnv *env, jclass clazz, jmethodID method, Arguments arguments)
    {
        JNIEnv *real = realEnvironment(env);
        const CallFate fate = countCall();
        if (fate == CallFate::Fail) {
            throwInjectedFault(real, Name, clazz, nullptr, method);
            return R();
        }
        return runCall<R>(fate, [&] { return (real->functions->*Entry)(real, clazz, method, arguments); });
    }
};

// The shape of the CallNonvirtual entries. The class passed in selects the implementation that
// runs, so it is also the one to describe, not the object's own class.
template<auto Entry, const char *Name, typename R, typename Arguments>
struct JavaCall<Entry, Name,
                R (JNICALL *JNINativeInterface_::*)(JNIEnv *, jobject, jclass, jmethodID, Arguments)>
{
    static R JNICALL call(JNIEnv *env, jobject object, jclass clazz, jmethodID method, Arguments arguments)
    {
        JNIEnv *real = realEnvironment(env);
        const CallFate fate = countCall();
        if (fate == CallFate::Fail) {
            throwInjectedFault(real, Name, clazz, object, method);
            return R();
        }
        return runCall<R>(fate,
                          [&] { return (real->functions->*Entry)(real, object, clazz, method, arguments); });
    }
};

// The variadic forms go through the V form's hook, under their own name.
template<auto VEntry, const char *Name, typename = decltype(VEntry)>
struct VariadicJavaCall;

// A "..." cannot be passed on to another function, so the arguments are packed into a va_list for
// the V entry. Going through JavaCall keeps the counting in one place, and counts the call once.
template<auto VEntry, const char *Name, typename R>
struct VariadicJavaCall<VEntry, Name,
                        R (JNICALL *JNINativeInterface_::*)(JNIEnv *, jobject, jmethodID, va_list)>
{
    static R JNICALL call(JNIEnv *env, jobject object, jmethodID method, ...)
    {
        va_list arguments;
        va_start(arguments, method);
        // va_end() has to run in this function after the call, so a result must be kept for a
        // moment, which void does not allow.
        if constexpr (std::is_void_v<R>) {
            JavaCall<VEntry, Name>::call(env, object, method, arguments);
            va_end(arguments);
        } else {
            // The name in Name is the variadic entry's: an injected failure reads CallIntMethod
            // here, although CallIntMethodV is what would have run.
            const R result = JavaCall<VEntry, Name>::call(env, object, method, arguments);
            va_end(arguments);
            return result;
        }
    }
};

// As above, for the static calls and NewObject.
template<auto VEntry, const char *Name, typename R>
struct VariadicJavaCall<VEntry, Name,
                        R (JNICALL *JNINativeInterface_::*)(JNIEnv *, jclass, jmethodID, va_list)>
{
    static R JNICALL call(JNIEnv *env, jclass clazz, jmethodID method, ...)
    {
        va_list arguments;
        va_start(arguments, method);
        if constexpr (std::is_void_v<R>) {
            JavaCall<VEntry, Name>::call(env, clazz, method, arguments);
            va_end(arguments);
        } else {
            const R result = JavaCall<VEntry, Name>::call(env, clazz, method, arguments);
            va_end(arguments);
            return result;
        }
    }
};

// As above, for the nonvirtual calls with both an object and a class.
template<auto VEntry, const char *Name, typename R>
struct VariadicJavaCall<VEntry, Name,
                        R (JNICALL *JNINativeInterface_::*)(JNIEnv *, jobject, jclass, jmethodID, va_list)>
{
    static R JNICALL call(JNIEnv *env, jobject object, jclass clazz, jmethodID method, ...)
    {
        va_list arguments;
        va_start(arguments, method);
        if constexpr (std::is_void_v<R>) {
            JavaCall<VEntry, Name>::call(env, object, clazz, method, arguments);
            va_end(arguments);
        } else {
            const R result = JavaCall<VEntry, Name>::call(env, object, clazz, method, arguments);
            va_end(arguments);
            return result;
        }
    }
};

// The entry names, for the injected exception's message.
namespace names {
// The names are arrays and not plain literals because a string literal cannot be a template
// argument, while the address of a static array can. (Call, Int) makes the three arrays
// CallIntMethod, CallIntMethodV and CallIntMethodA, each holding its own name.
#define CREDVAULT_JNI_CALL_NAMES(Prefix, Type)                                                               \
    constexpr char Prefix##Type##Method[] = #Prefix #Type "Method";                                          \
    constexpr char Prefix##Type##MethodV[] = #Prefix #Type "MethodV";                                        \
    constexpr char Prefix##Type##MethodA[] = #Prefix #Type "MethodA";
CREDVAULT_JNI_METHOD_CALLS(CREDVAULT_JNI_CALL_NAMES)
#undef CREDVAULT_JNI_CALL_NAMES
constexpr char NewObject[] = "NewObject";
constexpr char NewObjectV[] = "NewObjectV";
constexpr char NewObjectA[] = "NewObjectA";
} // namespace names

// Turns each item of a list into +1, so a list becomes a sum that starts from the 0 before it. It
// takes any arguments because the plain list passes one and the method list two.
#define CREDVAULT_COUNT_ENTRY(...) +1
// The JNI table starts with four reserved slots, which hold no function.
constexpr int reservedEntries = 4;
constexpr int plainEntries = 0 CREDVAULT_JNI_PLAIN_ENTRIES(CREDVAULT_COUNT_ENTRY);
// Three forms of 30 pairs make 90, and the three NewObject entries bring it to 93.
constexpr int javaCallEntries = 3 * (0 CREDVAULT_JNI_METHOD_CALLS(CREDVAULT_COUNT_ENTRY)) + 3;
#undef CREDVAULT_COUNT_ENTRY
// The slots are all as large as a pointer, so the table's size gives their number. A JDK with an
// entry more or fewer stops the build here, where a slot left out would otherwise be a null
// function pointer that crashes when called.
static_assert(reservedEntries + plainEntries + javaCallEntries
                  == sizeof(JNINativeInterface_) / sizeof(void *),
              "every entry of this JDK's JNI function table must be forwarded");

JNINativeInterface_ makeInterposedTable()
{
    // Starts with null in all slots; the reserved ones stay that way.
    JNINativeInterface_ table {};
#define CREDVAULT_FORWARD(Name) table.Name = Forward<&JNINativeInterface_::Name>::call;
    CREDVAULT_JNI_PLAIN_ENTRIES(CREDVAULT_FORWARD)
#undef CREDVAULT_FORWARD

#define CREDVAULT_HOOK(Prefix, Type)                                                                         \
    table.Prefix##Type##Method =                                                                             \
        VariadicJavaCall<&JNINativeInterface_::Prefix##Type##MethodV, names::Prefix##Type##Method>::call;    \
    table.Prefix##Type##MethodV =                                                                            \
        JavaCall<&JNINativeInterface_::Prefix##Type##MethodV, names::Prefix##Type##MethodV>::call;           \
    table.Prefix##Type##MethodA =                                                                            \
        JavaCall<&JNINativeInterface_::Prefix##Type##MethodA, names::Prefix##Type##MethodA>::call;
    CREDVAULT_JNI_METHOD_CALLS(CREDVAULT_HOOK)
#undef CREDVAULT_HOOK
    table.NewObject = VariadicJavaCall<&JNINativeInterface_::NewObjectV, names::NewObject>::call;
    // A constructor is Java code, so creating an object counts as a Java call like the others.
    table.NewObjectV = JavaCall<&JNINativeInterface_::NewObjectV, names::NewObjectV>::call;
    table.NewObjectA = JavaCall<&JNINativeInterface_::NewObjectA, names::NewObjectA>::call;
    return table;
}

} // namespace

// `real` has to be the JVM's env of the calling thread. An env that came from here would lead back
// to this table, and its calls would go round without end.
JNIEnv *JniHooks::interposed(JNIEnv *real)
{
    // The table is the same for all threads and is built once; what differs between threads is
    // only `real`.
    static const JNINativeInterface_ table = makeInterposedTable();
    threadEnvironment.env.functions = &table;
    threadEnvironment.real = real;
    return &threadEnvironment.env;
}

// To be called after each change of a switch. The call count is no switch, so resetCount() does
// without it.
void JniHooks::updateActive()
{
    s_active.store(counting.load(std::memory_order_relaxed)
                       || callsUntilFailure.load(std::memory_order_relaxed) != 0
                       || callsUntilKill.load(std::memory_order_relaxed) != 0
                       || callsUntilHold.load(std::memory_order_relaxed) != 0,
                   std::memory_order_relaxed);
}

void JniHooks::setCounting(bool on)
{
    counting.store(on, std::memory_order_relaxed);
    updateActive();
}

quint64 JniHooks::count()
{
    return callCount.load(std::memory_order_relaxed);
}

void JniHooks::resetCount()
{
    callCount.store(0, std::memory_order_relaxed);
}

void JniHooks::failCall(quint64 number)
{
    // Arming a new failure forgets the last one, so injectedFailure() speaks of the new one only.
    // Disarming with 0 keeps the record for the test to read.
    if (number != 0) {
        InjectedFailure &failure = failureRecord();
        QMutexLocker locker(&failure.mutex);
        failure.happened = false;
        failure.call.clear();
    }
    failingCall.store(number, std::memory_order_relaxed);
    callsUntilFailure.store(number, std::memory_order_relaxed);
    updateActive();
}

// killAtCall(2, false) lets the next call run and ends the process before the one after it reaches
// Java. With true, that second call still finishes. 0 calls the kill off.
void JniHooks::killAtCall(quint64 number, bool afterIt)
{
    killAfterCall.store(afterIt, std::memory_order_relaxed);
    callsUntilKill.store(number, std::memory_order_relaxed);
    updateActive();
}

void JniHooks::holdAtCall(quint64 number)
{
    {
        HeldCall &held = heldCall();
        QMutexLocker locker(&held.mutex);
        // A release that is still set would let the next held call through without waiting.
        held.release = false;
    }
    callsUntilHold.store(number, std::memory_order_relaxed);
    updateActive();
}

// Turns true only when a thread has arrived in holdCall(), not when the hold is armed, so it can
// be polled to learn that the call has been reached.
bool JniHooks::callHeld()
{
    HeldCall &held = heldCall();
    QMutexLocker locker(&held.mutex);
    return held.held;
}

void JniHooks::releaseHeldCall()
{
    // Also calls off a hold whose call has not come yet, so that no later call stops with nobody
    // left to release it.
    callsUntilHold.store(0, std::memory_order_relaxed);
    updateActive();
    HeldCall &held = heldCall();
    QMutexLocker locker(&held.mutex);
    // With no thread waiting, a release set now would stay behind for a later hold.
    if (!held.held)
        return;
    // Set before the wake-up, because the woken thread looks at this flag and would go back to
    // waiting otherwise.
    held.release = true;
    held.released.wakeAll();
}

// Stays true after the failure until failCall() arms another one.
bool JniHooks::injectedFailure()
{
    InjectedFailure &failure = failureRecord();
    QMutexLocker locker(&failure.mutex);
    return failure.happened;
}

// Empty until the armed failure has happened. The text is copied while the lock is held, so a
// failure on another thread cannot change it half way.
QString JniHooks::injectedCall()
{
    InjectedFailure &failure = failureRecord();
    QMutexLocker locker(&failure.mutex);
    return failure.call;
}

} // namespace Credvault::HostPlatform
