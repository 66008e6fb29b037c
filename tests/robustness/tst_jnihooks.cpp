// SPDX-License-Identifier: BSD-3-Clause
#include <hostplatform.h>

#include <QJniEnvironment>
#include <QJniObject>
#include <QTest>
#include <QThread>

#include <cstdarg>
#include <functional>
#include <memory>

using namespace Credvault;

namespace {

// The same class in both spellings: JNI lookups take slashes, while the hook reports methods with
// dots.
constexpr char recorderClass[] = "org/credvault/robustnesstest/CallRecorder";
constexpr char recorderName[] = "org.credvault.robustnesstest.CallRecorder";

// Calls that reached CallRecorder. Reading a field is no Java call.
int recordedCalls()
{
    // Counted on the Java side, independently of the hook. Comparing both counts shows whether a
    // call was merely seen or really arrived.
    return QJniObject::getStaticField<jint>(recorderClass, "calls");
}

// What the rows of entries() need for their calls. initTestCase() fills it once, so that a row
// makes its one Java call and no lookups.
struct Recorder
{
    jclass clazz = nullptr;
    QJniObject object;
    // Arguments live here: a QJniObject released after a failed call would
    // clear its exception before the test could see it.
    QJniObject text;
    jmethodID constructor = nullptr;
    jmethodID add = nullptr;
    jmethodID twice = nullptr;
    jmethodID touch = nullptr;
    jmethodID join = nullptr;
    jmethodID sum = nullptr;
};

// The V entries, reached as a variadic caller reaches them. (JNIEnv's own
// variadic members go to the V entries as well; only C code calls the
// variadic entries of the function table, as the rows below do.)
jint callIntMethodV(JNIEnv *env, jobject object, jmethodID method, ...)
{
    // The arguments travel without type conversion, so callers must pass exactly the JNI types of
    // the method's signature, such as jint for I. The result is kept in a local because va_end()
    // has to run before the return.
    va_list args;
    va_start(args, method);
    const jint result = env->CallIntMethodV(object, method, args);
    va_end(args);
    return result;
}

void callNonvirtualVoidMethodV(JNIEnv *env, jobject object, jclass clazz, jmethodID method, ...)
{
    va_list args;
    va_start(args, method);
    env->CallNonvirtualVoidMethodV(object, clazz, method, args);
    va_end(args);
}

jobject callStaticObjectMethodV(JNIEnv *env, jclass clazz, jmethodID method, ...)
{
    va_list args;
    va_start(args, method);
    const jobject result = env->CallStaticObjectMethodV(clazz, method, args);
    va_end(args);
    return result;
}

jobject newObjectV(JNIEnv *env, jclass clazz, jmethodID method, ...)
{
    va_list args;
    va_start(args, method);
    const jobject result = env->NewObjectV(clazz, method, args);
    va_end(args);
    return result;
}

// A string result as text, without a Java call; null gives an invalid QVariant.
QVariant stringResult(JNIEnv *env, jobject string)
{
    // The exception is tested first, since GetStringUTFChars() must not be called while one is
    // pending. ExceptionCheck() does not clear it, so entryFails() can still find it afterwards.
    if (env->ExceptionCheck() || !string)
        return QVariant();
    const char *utf = env->GetStringUTFChars(static_cast<jstring>(string), nullptr);
    const QString text = QString::fromUtf8(utf);
    env->ReleaseStringUTFChars(static_cast<jstring>(string), utf);
    // The text has been copied by now. The reference is dropped by hand because no Java caller
    // returns here to release it.
    env->DeleteLocalRef(string);
    return text;
}

QVariant objectMade(JNIEnv *env, jobject object)
{
    // Leaves a pending exception in place for the test to see. DeleteLocalRef() is allowed in that
    // state and accepts null; after it, the pointer is only compared with null and not used as a
    // reference.
    env->ExceptionCheck();
    env->DeleteLocalRef(object);
    return object != nullptr;
}

// One Java call through one JNI entry; gives its result as a QVariant.
using EntryCall = std::function<QVariant(JNIEnv *, const Recorder &)>;

// Takes the pending exception away and returns its toString(), or a null string if there is none.
// With an exception, this makes a Java call of its own, which the hook counts when counting is on;
// without one it makes none.
QString pendingExceptionText()
{
    QJniEnvironment env;
    jthrowable thrown = env->ExceptionOccurred();
    if (!thrown)
        return QString();
    // Must come before toString(), as no Java method may be called while an exception is pending.
    env->ExceptionClear();
    return QJniObject::fromLocalRef(thrown).toString();
}

} // namespace

// Lets a std::function travel through a test data column and QFETCH. The macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(EntryCall)

class tst_JniHooks : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void realEnvironmentUnlessHooked();
    // Both tests run over the same rows, so a row added to entries() is checked for counting and
    // for failing alike.
    void entryCountsOnce_data() { entries(); }
    void entryCountsOnce();
    void entryFails_data() { entries(); }
    void entryFails();
    void qtCallsCountExactly();
    void onlyTheChosenCallFails();
    void otherThreadsCount();

private:
    void entries();

    Recorder recorder;
};

void tst_JniHooks::initTestCase()
{
    QJniEnvironment env;
    recorder.clazz = env.findClass(recorderClass);
    QVERIFY(recorder.clazz);
    recorder.object = QJniObject(recorderClass);
    QVERIFY(recorder.object.isValid());
    recorder.text = QJniObject::fromString(QStringLiteral("a"));
    recorder.constructor = env.findMethod(recorder.clazz, "<init>", "()V");
    recorder.add = env.findMethod(recorder.clazz, "add", "(II)I");
    recorder.twice = env.findMethod(recorder.clazz, "twice", "(D)D");
    recorder.touch = env.findMethod(recorder.clazz, "touch", "()V");
    recorder.join = env.findStaticMethod(recorder.clazz, "join", "(Ljava/lang/String;I)Ljava/lang/String;");
    recorder.sum = env.findStaticMethod(recorder.clazz, "sum", "(JJ)J");
    // An ID is null if the name or signature does not match the Java class. Failing here skips all
    // tests, which would otherwise pass null IDs to the JVM.
    QVERIFY(recorder.constructor && recorder.add && recorder.twice && recorder.touch && recorder.join
            && recorder.sum);
}

// Gives each test the same start: no counting, no call chosen to fail (0 stands for none) and a
// count of zero.
void tst_JniHooks::init()
{
    HostPlatform::setJavaCallCounting(false);
    HostPlatform::failJavaCall(0);
    HostPlatform::resetJavaCallCount();
}

void tst_JniHooks::cleanup()
{
    // The hook goes off first, so that the toString() in the next line can neither fail by
    // injection nor be counted. A test that leaves an exception behind fails here.
    init();
    QVERIFY(pendingExceptionText().isNull());
}

void tst_JniHooks::realEnvironmentUnlessHooked()
{
    JNIEnv *real = nullptr;
    // Asks the JVM directly, past QJniEnvironment, to have a pointer to compare with. A JNIEnv
    // belongs to one thread, so the comparisons hold only on this one.
    QCOMPARE(QJniEnvironment::javaVM()->GetEnv(reinterpret_cast<void **>(&real), JNI_VERSION_1_8), JNI_OK);
    const auto handedOut = [] {
        return QJniEnvironment().jniEnv();
    };

    QCOMPARE(handedOut(), real);
    // Counting alone is enough to have another environment handed out.
    HostPlatform::setJavaCallCounting(true);
    {
        QJniEnvironment env;
        QVERIFY(env.jniEnv() != real);
        // Every entry reaches the JVM with the real env: -Xcheck:jni would object otherwise.
        QCOMPARE(env->GetVersion(), real->GetVersion());
        jstring text = env->NewStringUTF("forwarded");
        QCOMPARE(env->GetStringUTFLength(text), 9);
        env->DeleteLocalRef(text);
    }
    HostPlatform::setJavaCallCounting(false);
    QCOMPARE(handedOut(), real);

    // A chosen call swaps the environment too, even with counting off. It is withdrawn before any
    // Java call could meet it.
    HostPlatform::failJavaCall(1);
    QVERIFY(handedOut() != real);
    HostPlatform::failJavaCall(0);
    QCOMPARE(handedOut(), real);
    // Making the string and asking for its length and the version went through the hooked
    // environment while counting was on, but none of them is a Java call.
    QCOMPARE(HostPlatform::javaCallCount(), quint64(0));
}

// One row for each JNI entry. The row's name is data as well: entryFails() expects the hook to
// report exactly that name, so it must be spelled like the entry.
void tst_JniHooks::entries()
{
    QTest::addColumn<EntryCall>("call");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QVariant>("result");
    // What the caller gets when the call is made to fail: zero, false, or an invalid QVariant for
    // void and for a null string.
    QTest::addColumn<QVariant>("failedResult");

    const QString add = QLatin1String(recorderName) + QLatin1String(".add");
    const QString twice = QLatin1String(recorderName) + QLatin1String(".twice");
    const QString touch = QLatin1String(recorderName) + QLatin1String(".touch");
    const QString join = QLatin1String(recorderName) + QLatin1String(".join");
    const QString sum = QLatin1String(recorderName) + QLatin1String(".sum");
    const QString constructor = QLatin1String(recorderName) + QLatin1String(".<init>");
    const QVariant none;

    QTest::newRow("CallIntMethod") << EntryCall([](JNIEnv *env, const Recorder &r) {
        return QVariant(env->functions->CallIntMethod(env, r.object.object(), r.add, jint(2), jint(3)));
    }) << add << QVariant(5) << QVariant(0);
    QTest::newRow("CallIntMethodV") << EntryCall([](JNIEnv *env, const Recorder &r) {
        return QVariant(callIntMethodV(env, r.object.object(), r.add, jint(2), jint(3)));
    }) << add << QVariant(5) << QVariant(0);
    QTest::newRow("CallIntMethodA") << EntryCall([](JNIEnv *env, const Recorder &r) {
        // The A entries take a jvalue array. Each element must be set through the union member
        // that fits the signature: i for int, l for an object.
        jvalue args[2];
        args[0].i = 2;
        args[1].i = 3;
        return QVariant(env->CallIntMethodA(r.object.object(), r.add, args));
    }) << add << QVariant(5) << QVariant(0);
    // 2.25 and 4.5 are exact in binary, so the result can be compared without rounding.
    QTest::newRow("CallDoubleMethod") << EntryCall([](JNIEnv *env, const Recorder &r) {
        return QVariant(env->functions->CallDoubleMethod(env, r.object.object(), r.twice, jdouble(2.25)));
    }) << twice << QVariant(4.5) << QVariant(0.0);
    QTest::newRow("CallNonvirtualVoidMethod") << EntryCall([](JNIEnv *env, const Recorder &r) {
        env->functions->CallNonvirtualVoidMethod(env, r.object.object(), r.clazz, r.touch);
        return QVariant();
    }) << touch << none << none;
    QTest::newRow("CallNonvirtualVoidMethodV") << EntryCall([](JNIEnv *env, const Recorder &r) {
        callNonvirtualVoidMethodV(env, r.object.object(), r.clazz, r.touch);
        return QVariant();
    }) << touch << none << none;
    QTest::newRow("CallNonvirtualVoidMethodA") << EntryCall([](JNIEnv *env, const Recorder &r) {
        // touch() has no parameters, so there is no array to pass.
        env->CallNonvirtualVoidMethodA(r.object.object(), r.clazz, r.touch, nullptr);
        return QVariant();
    }) << touch << none << none;
    QTest::newRow("CallStaticObjectMethod") << EntryCall([](JNIEnv *env, const Recorder &r) {
        return stringResult(
            env, env->functions->CallStaticObjectMethod(env, r.clazz, r.join, r.text.object(), jint(1)));
    }) << join << QVariant(QStringLiteral("a1"))
                                            << none;
    QTest::newRow("CallStaticObjectMethodV") << EntryCall([](JNIEnv *env, const Recorder &r) {
        return stringResult(env, callStaticObjectMethodV(env, r.clazz, r.join, r.text.object(), jint(1)));
    }) << join << QVariant(QStringLiteral("a1"))
                                             << none;
    QTest::newRow("CallStaticObjectMethodA") << EntryCall([](JNIEnv *env, const Recorder &r) {
        jvalue args[2];
        args[0].l = r.text.object();
        args[1].i = 1;
        return stringResult(env, env->CallStaticObjectMethodA(r.clazz, r.join, args));
    }) << join << QVariant(QStringLiteral("a1"))
                                             << none;
    // 2^40 + 3 is 1099511627779, too large for 32 bits: an argument or result cut to an int would
    // show.
    QTest::newRow("CallStaticLongMethod") << EntryCall([](JNIEnv *env, const Recorder &r) {
        return QVariant(
            qint64(env->functions->CallStaticLongMethod(env, r.clazz, r.sum, jlong(1) << 40, jlong(3))));
    }) << sum << QVariant((qint64(1) << 40) + 3)
                                          << QVariant(qint64(0));
    QTest::newRow("NewObject") << EntryCall([](JNIEnv *env, const Recorder &r) {
        return objectMade(env, env->functions->NewObject(env, r.clazz, r.constructor));
    }) << constructor << QVariant(true)
                               << QVariant(false);
    QTest::newRow("NewObjectV") << EntryCall([](JNIEnv *env, const Recorder &r) {
        return objectMade(env, newObjectV(env, r.clazz, r.constructor));
    }) << constructor << QVariant(true)
                                << QVariant(false);
    QTest::newRow("NewObjectA") << EntryCall([](JNIEnv *env, const Recorder &r) {
        return objectMade(env, env->NewObjectA(r.clazz, r.constructor, nullptr));
    }) << constructor << QVariant(true)
                                << QVariant(false);
}

void tst_JniHooks::entryCountsOnce()
{
    QFETCH(EntryCall, call);
    QFETCH(QVariant, result);

    HostPlatform::setJavaCallCounting(true);
    const int before = recordedCalls();
    // Created after counting is switched on, since the environment handed out depends on the
    // hook's state at that moment.
    QJniEnvironment env;
    const QVariant returned = call(env.jniEnv(), recorder);
    // One call must appear exactly once on both sides: the hook's count is 1 and the recorder's
    // rises by 1. An entry that passed through a second hooked entry would give 2.
    QCOMPARE(HostPlatform::javaCallCount(), quint64(1));
    QCOMPARE(returned, result);
    QCOMPARE(recordedCalls(), before + 1);
    QVERIFY(!env->ExceptionCheck());
    QVERIFY(!HostPlatform::injectedJavaCallFailed());
}

void tst_JniHooks::entryFails()
{
    QFETCH(EntryCall, call);
    QFETCH(QString, method);
    QFETCH(QVariant, result);
    QFETCH(QVariant, failedResult);
    const QString entry = QString::fromLatin1(QTest::currentDataTag());

    // The failing call is made twice: first to look at the returned value and the pending
    // exception, then to read the exception's text.
    const int before = recordedCalls();
    HostPlatform::failJavaCall(1);
    {
        QJniEnvironment env;
        QCOMPARE(call(env.jniEnv(), recorder), failedResult);
        QVERIFY(env->ExceptionCheck());
    }
    // QJniEnvironment's destructor cleared the exception; look at the next one.
    QCOMPARE(recordedCalls(), before);
    QVERIFY(HostPlatform::injectedJavaCallFailed());
    // For the first row this is "CallIntMethod org.credvault.robustnesstest.CallRecorder.add".
    QCOMPARE(HostPlatform::injectedJavaCall(), entry + QLatin1Char(' ') + method);

    // Choosing a call starts the numbering afresh: the next call is number 1 again, although one
    // has been made before. The toString() in pendingExceptionText() is then number 2 and goes
    // through.
    HostPlatform::failJavaCall(1);
    QJniEnvironment env;
    call(env.jniEnv(), recorder);
    QCOMPARE(pendingExceptionText(),
             QStringLiteral("java.lang.RuntimeException: Injected JNI fault at call 1 (%1 %2)")
                 .arg(entry, method));
    QCOMPARE(recordedCalls(), before);

    // One call fails, and the next goes through.
    QCOMPARE(call(env.jniEnv(), recorder), result);
    QCOMPARE(recordedCalls(), before + 1);
    QVERIFY(!env->ExceptionCheck());
}

void tst_JniHooks::qtCallsCountExactly()
{
    // Makes five Java calls: constructor, add, touch, join and toString(). The checks inside
    // return only from the lambda, not from the test.
    const auto sequence = [] {
        const QJniObject made(recorderClass); // NewObjectV
        made.callMethod<jint>("add", "(II)I", jint(1), jint(2)); // CallIntMethodV
        made.callMethod<void>("touch", "()V"); // CallVoidMethodV
        const QJniObject text = QJniObject::fromString(QStringLiteral("x"));
        // CallStaticObjectMethodV, then CallObjectMethodV for toString()
        const QString joined = QJniObject::callStaticObjectMethod(recorderClass, "join",
                                                                  "(Ljava/lang/String;I)Ljava/lang/String;",
                                                                  text.object(), jint(7))
                                   .toString();
        QCOMPARE(joined, QStringLiteral("x7"));
        // No Java calls: classes, fields, strings, arrays, exceptions.
        QVERIFY(QJniObject::isClassAvailable("java/util/ArrayList"));
        QJniObject::getStaticField<jint>("javax/crypto/Cipher", "ENCRYPT_MODE");
        QJniEnvironment env;
        jbyteArray bytes = env->NewByteArray(4);
        env->DeleteLocalRef(bytes);
        env->ExceptionCheck();
    };

    HostPlatform::setJavaCallCounting(true);
    sequence();
    QCOMPARE(HostPlatform::javaCallCount(), quint64(5));
    sequence();
    // The count adds up across runs, 5 and then 10. Switching counting off below freezes it at 10;
    // only the reset brings it back to 0.
    QCOMPARE(HostPlatform::javaCallCount(), quint64(10));

    HostPlatform::setJavaCallCounting(false);
    sequence();
    QCOMPARE(HostPlatform::javaCallCount(), quint64(10));
    HostPlatform::resetJavaCallCount();
    QCOMPARE(HostPlatform::javaCallCount(), quint64(0));
}

void tst_JniHooks::onlyTheChosenCallFails()
{
    const auto add = [this] {
        QJniEnvironment env;
        // The member function of JNIEnv ends in the V entry, hence the CallIntMethodV in the
        // message expected below. The sum is stored before the exception is fetched, as fetching
        // clears it.
        const jint sum = env->CallIntMethod(recorder.object.object(), recorder.add, jint(2), jint(3));
        return std::make_pair(sum, pendingExceptionText());
    };

    HostPlatform::setJavaCallCounting(true);
    const int before = recordedCalls();
    HostPlatform::failJavaCall(3);
    for (int call = 1; call <= 5; ++call) {
        // Looked at before the call is made, so it is still false in round 3 and true from round 4
        // on.
        QCOMPARE(HostPlatform::injectedJavaCallFailed(), call > 3);
        const auto [sum, exception] = add();
        if (call == 3) {
            QCOMPARE(sum, 0);
            QVERIFY2(exception.contains(QLatin1String("Injected JNI fault at call 3 (CallIntMethodV ")),
                     qPrintable(exception));
        } else {
            QCOMPARE(sum, 5);
            QVERIFY(exception.isNull());
        }
    }
    // The failed call counts too, and so does the toString() of its exception;
    // only the four other calls of add() reached CallRecorder.
    QCOMPARE(HostPlatform::javaCallCount(), quint64(6));
    QCOMPARE(recordedCalls(), before + 4);

    // A choice withdrawn before its call comes has no effect: all three calls succeed. The failure
    // recorded for call 3 above is forgotten as well, so the last check finds false.
    HostPlatform::failJavaCall(2);
    HostPlatform::failJavaCall(0);
    for (int call = 1; call <= 3; ++call)
        QCOMPARE(add().first, 5);
    QVERIFY(!HostPlatform::injectedJavaCallFailed());
}

void tst_JniHooks::otherThreadsCount()
{
    HostPlatform::setJavaCallCounting(true);
    // The count is shared by all threads: the constructor and add() run on the new thread, and
    // their 2 calls are read from this one.
    std::unique_ptr<QThread> thread(QThread::create([] {
        const QJniObject made(recorderClass);
        made.callMethod<jint>("add", "(II)I", jint(1), jint(1));
    }));
    thread->start();
    // The thread has to be done before the count is read.
    QVERIFY(thread->wait(30000));
    QCOMPARE(HostPlatform::javaCallCount(), quint64(2));
}

QTEST_GUILESS_MAIN(tst_JniHooks)
#include "tst_jnihooks.moc"
