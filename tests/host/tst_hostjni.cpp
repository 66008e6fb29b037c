// SPDX-License-Identifier: BSD-3-Clause
#include <QJniEnvironment>
#include <QJniObject>
#include <QtCore/QJniObject>

#include "hostplatform.h"
#include "javaerroroutput.h"
#include "jnilocalreferences.h"

#include <QtCore/QThread>
#include <QtTest/QTest>

#include <functional>

// Qt's own headers for these classes are empty off Android; the host's must win.
#if !defined(CREDVAULT_HOST_QJNIOBJECT_H) || !defined(CREDVAULT_HOST_QJNIENVIRONMENT_H)
#error "<QJniObject> did not resolve to the host platform's header"
#endif

using Action = std::function<bool()>;
// Exercises the host's QJniObject and QJniEnvironment against a running JVM, mostly through the
// Java class Probe: object lifetime, calls, fields, strings, exceptions, threads and local
// references. Calls that are meant to fail run inside javaErrorOutput, which hands back what Java
// printed, so a test can check the returned default, the cleared exception and the printed text
// together. The metatype declaration lets such a call travel as a std::function in a QTest data
// column. The tests share one JVM, so Java state such as an initialised class carries over from
// one to the next.
Q_DECLARE_METATYPE(Action)

namespace {

constexpr char probeClass[] = "org/credvault/hosttest/Probe";

bool exceptionPending()
{
    // ExceptionCheck only reports. It neither prints nor clears, so the answer shows what the code
    // before this call left behind.
    QJniEnvironment env;
    return env->ExceptionCheck();
}

// The argument must be a java.lang.ref.WeakReference, as the signature demands: it lets a test ask
// about an object without keeping that object alive.
bool collected(const QJniObject &weakReference)
{
    return QJniObject::callStaticMethod<jboolean>(probeClass, "collected", "(Ljava/lang/ref/WeakReference;)Z",
                                                  weakReference.object());
}

int liveHandedOutObjects()
{
    return QJniObject::callStaticMethod<jint>(probeClass, "liveCount", "()I");
}

} // namespace

class TestHostJni : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // When initTestCase fails, QTest runs none of the test functions, so a JVM that did not
        // start is reported once, with its reason, instead of by each test.
        QVERIFY2(Credvault::HostPlatform::lastJvmError().isEmpty(),
                 qPrintable(Credvault::HostPlatform::lastJvmError()));
        QVERIFY(QJniEnvironment().isValid());
        QVERIFY(QJniEnvironment::javaVM());
        QVERIFY(QJniObject::isClassAvailable(probeClass));
    }

    // Passes one Java object through copy, assignment and move, then drops the C++ holders one
    // after another. The object must survive until the last of them is reset and become
    // collectable right after.
    void globalReferenceLivesAsLongAsACopy()
    {
        QJniObject probe(probeClass);
        QVERIFY(probe.isValid());
        // A second QJniObject for probe itself would hold the object to the end of the test, so
        // the lifetime is watched through a Java WeakReference.
        const QJniObject weak("java/lang/ref/WeakReference", "(Ljava/lang/Object;)V", probe.object());
        QVERIFY(weak.isValid());

        QJniObject copy = probe;
        QJniObject assigned;
        assigned = copy;
        QVERIFY(copy == probe);
        QVERIFY(assigned == probe);
        // A move hands the reference on and leaves copy invalid. The holders are now probe,
        // assigned and moved; had copy kept its reference, the last check of this test would fail.
        QJniObject moved = std::move(copy);
        QVERIFY(!copy.isValid());
        QVERIFY(moved == probe);

        probe = QJniObject();
        assigned = QJniObject();
        // Here moved is the one remaining holder, so this fails if copying or assigning did not
        // take a reference of its own.
        QVERIFY(!collected(weak));
        moved = QJniObject();
        QVERIFY(collected(weak));
    }

    void referencesFromRawObjects()
    {
        QJniEnvironment env;
        jclass objectClass = env.findClass("java/lang/Object");
        QVERIFY(objectClass);

        // AllocObject creates the instance without running a constructor and returns a raw local
        // reference, which the lines below wrap in three ways.
        jobject local = env->AllocObject(objectClass);
        QVERIFY(local);
        const QJniObject wrapped(local);
        QJniObject assigned;
        assigned = local;
        // fromLocalRef takes the local reference over, while the constructor and the assignment
        // above leave it with the caller. It therefore has to come last, and local must not be
        // used after it.
        const QJniObject taken = QJniObject::fromLocalRef(local);
        QVERIFY(wrapped.isValid());
        QVERIFY(wrapped == taken);
        QVERIFY(assigned == taken);
        // Comparison is about the Java object, not the wrapper: the three wrappers above hold one
        // object, and the class object is a different one.
        QVERIFY(taken != QJniObject(objectClass));

        QVERIFY(!QJniObject(static_cast<jobject>(nullptr)).isValid());
        QVERIFY(!QJniObject::fromLocalRef(nullptr).isValid());
        // Two wrappers without an object count as equal, whether built by default or from a null
        // reference.
        QVERIFY(QJniObject() == QJniObject(static_cast<jobject>(nullptr)));
    }

    void callsAndFields()
    {
        const QJniObject probe(probeClass, "(ILjava/lang/String;)V", jint(7),
                               QJniObject::fromString(QStringLiteral("seven")).object());
        QVERIFY(probe.isValid());
        QCOMPARE(probe.className(), QByteArray("org.credvault.hosttest.Probe"));
        QCOMPARE(probe.callMethod<jint>("twice", "(I)I", jint(21)), 42);
        // Without a signature string, the signature comes from the C++ types: a jint argument and
        // a jint result give (I)I.
        QCOMPARE(probe.callMethod<jint>("twice", jint(5)), 10);
        QCOMPARE(probe.callMethod<jboolean>("isPositive", "()Z"), JNI_TRUE);
        QCOMPARE(probe.callMethod<bool>("isPositive"), true);
        // 3 << 33 is 25769803776, whose low 32 bits are all zero, so a result cut down to 32 bits
        // would come back as 0.
        QCOMPARE(probe.callMethod<jlong>("widen", "(I)J", jint(3)), jlong(3) << 33);
        // 0.25 has an exact binary form, so the comparison needs no tolerance, and an integer
        // division on the way would give 0.
        QCOMPARE(probe.callMethod<jdouble>("ratio", "(II)D", jint(1), jint(4)), 0.25);
        // The text joins the label and the value given to the constructor, so it also shows that
        // both arguments arrived in the right order.
        QCOMPARE(probe.callObjectMethod("toString", "()Ljava/lang/String;").toString(),
                 QStringLiteral("seven 7"));
        QCOMPARE(probe.callObjectMethod<jstring>("toString").toString(), QStringLiteral("seven 7"));
        QCOMPARE(probe.toString(), QStringLiteral("seven 7"));
        QCOMPARE(probe.getField<jint>("value"), 7);
        QCOMPARE(probe.getObjectField("label", "Ljava/lang/String;").toString(), QStringLiteral("seven"));

        const QJniObject a = QJniObject::fromString(QStringLiteral("ab"));
        const QJniObject b = QJniObject::fromString(QStringLiteral("cd"));
        const QJniObject joined = QJniObject::callStaticObjectMethod(
            probeClass, "concat", "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;", a.object(),
            b.object());
        QCOMPARE(joined.toString(), QStringLiteral("abcd"));
        QCOMPARE(joined.className(), QByteArray("java.lang.String"));
        QCOMPARE(QJniObject::callStaticMethod<jint>(
                     "java/lang/Integer", "parseInt", "(Ljava/lang/String;)I",
                     QJniObject::fromString(QStringLiteral("-17")).object<jstring>()),
                 -17);

        // Calls on an object that holds nothing must give an empty text, 0 or another invalid
        // object instead of reaching JNI with a null reference. Chained calls in other tests
        // depend on this.
        QVERIFY(!QJniObject().toString().size());
        QVERIFY(QJniObject().className().isEmpty());
        QCOMPARE(QJniObject().callMethod<jint>("hashCode", "()I"), 0);
        QVERIFY(!QJniObject().callObjectMethod("toString", "()Ljava/lang/String;").isValid());
    }

    void staticFields()
    {
        QCOMPARE(QJniObject::getStaticField<jint>("javax/crypto/Cipher", "ENCRYPT_MODE"), 1);
        // The class name may use dots as well as slashes, and a plain int must work like a jint.
        QCOMPARE(QJniObject::getStaticField<int>("javax.crypto.Cipher", "DECRYPT_MODE"), 2);
        QCOMPARE(QJniObject::getStaticField<jint>(probeClass, "ANSWER"), 42);
        QCOMPARE(QJniObject::getStaticField<jboolean>(probeClass, "FLAG"), JNI_TRUE);
        // 1 << 40 does not fit in 32 bits and its low half is zero, so reading the field as an int
        // would give 0.
        QCOMPARE(QJniObject::getStaticField<jlong>(probeClass, "BIG"), jlong(1) << 40);
        QCOMPARE(QJniObject::getStaticField<jdouble>(probeClass, "HALF"), 0.5);
        QCOMPARE(
            QJniObject::getStaticObjectField("java/lang/Boolean", "TRUE", "Ljava/lang/Boolean;").toString(),
            QStringLiteral("true"));
        QVERIFY(!exceptionPending());
    }

    void strings_data()
    {
        QTest::addColumn<QString>("text");
        // A null QString must become a Java string of length 0, not a null reference; QString
        // treats null and empty as equal in the comparison afterwards.
        QTest::newRow("empty") << QString();
        QTest::newRow("ascii") << QStringLiteral("credentials");
        QTest::newRow("latin-1") << QStringLiteral("Schl\u00fcssel");
        QTest::newRow("cjk") << QStringLiteral("\u9375\u306e\u4fdd\u7ba1");
        // The key sign lies beyond U+FFFF and takes two UTF-16 units, so the text has 4 + 2 + 4 =
        // 10 units. JNI's modified UTF-8 encodes such a pair differently from standard UTF-8, so a
        // detour through either would show here.
        QTest::newRow("surrogate pair") << QStringLiteral("key \U0001F511 end");
        // The literal carries its length, so this text has three units. A conversion that stops at
        // the first zero would pass on just the a.
        QTest::newRow("embedded nul") << QString(QStringLiteral("a\u0000b"));
    }

    // Java must see the same UTF-16 code units, not a re-encoding of them.
    void strings()
    {
        QFETCH(QString, text);
        const QJniObject javaText = QJniObject::fromString(text);
        QVERIFY(javaText.isValid());
        QCOMPARE(javaText.callMethod<jint>("length", "()I"), text.size());
        QCOMPARE(javaText.toString(), text);
        const QJniObject doubled = QJniObject::callStaticObjectMethod(
            probeClass, "concat", "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;",
            javaText.object(), javaText.object());
        QCOMPARE(doubled.toString(), text + text);
    }

    void exceptionsGiveDefaults_data()
    {
        // An action returns true if its failing call gave the default, an invalid object or 0. The
        // void call has no result to look at, so its action returns true and the row rests on the
        // printed text.
        QTest::addColumn<Action>("action");
        QTest::addColumn<QString>("printed");

        QTest::newRow("object method") << Action([] {
            return !QJniObject(probeClass).callObjectMethod("fail", "()Ljava/lang/String;").isValid();
        }) << QStringLiteral("UnsupportedOperationException: instance call failed");
        QTest::newRow("int method") << Action([] {
            return QJniObject(probeClass).callMethod<jint>("failInt", "()I") == 0;
        }) << QStringLiteral("UnsupportedOperationException: int call failed");
        QTest::newRow("void method") << Action([] {
            QJniObject(probeClass).callMethod<void>("failVoid", "()V");
            return true;
        }) << QStringLiteral("UnsupportedOperationException: void call failed");
        QTest::newRow("static method")
            << Action([] { return QJniObject::callStaticMethod<jint>(probeClass, "failStatic", "()I") == 0; })
            << QStringLiteral("IllegalStateException: static call failed");
        QTest::newRow("constructor") << Action([] {
            return !QJniObject(probeClass, "(ILjava/lang/String;)V", jint(-1), nullptr).isValid();
        }) << QStringLiteral("IllegalArgumentException: negative value");
        QTest::newRow("missing method") << Action([] {
            return !QJniObject(probeClass).callObjectMethod("absent", "()Ljava/lang/Object;").isValid();
        }) << QStringLiteral("NoSuchMethodError: absent");
        // The method exists but takes an int. The lookup with a long must fail, instead of calling
        // the method with an argument it does not expect.
        QTest::newRow("wrong signature")
            << Action([] { return QJniObject(probeClass).callMethod<jint>("twice", "(J)I", jlong(1)) == 0; })
            << QStringLiteral("Probe;.twice(J)I");
        QTest::newRow("missing class")
            << Action([] { return !QJniObject("org/credvault/hosttest/Absent").isValid(); })
            << QStringLiteral("NoClassDefFoundError: org/credvault/hosttest/Absent");
        QTest::newRow("missing static field") << Action([] {
            return QJniObject::getStaticField<jint>("javax/crypto/Cipher", "NO_SUCH_MODE") == 0;
        }) << QStringLiteral("NoSuchFieldError: NO_SUCH_MODE");
        QTest::newRow("static field of missing class") << Action([] {
            return QJniObject::getStaticField<jint>("javax/crypto/Absent", "ENCRYPT_MODE") == 0;
        }) << QStringLiteral("NoClassDefFoundError: javax/crypto/Absent");
        // The JVM throws ExceptionInInitializerError only on the first use of such a class and
        // NoClassDefFoundError on later ones. No earlier test may touch Probe$Broken, and this row
        // gives its expected text once per process.
        QTest::newRow("failing static initialiser") << Action([] {
            return QJniObject::getStaticField<jint>("org/credvault/hosttest/Probe$Broken", "FIELD") == 0;
        }) << QStringLiteral("ExceptionInInitializerError");
        QTest::newRow("missing field")
            << Action([] { return QJniObject(probeClass).getField<jint>("absent") == 0; })
            << QStringLiteral("NoSuchFieldError: org.credvault.hosttest.Probe.absent");
    }

    // Like Qt's QJniObject: the exception is described once, cleared, and the
    // call gives an invalid object or a default value.
    void exceptionsGiveDefaults()
    {
        QFETCH(Action, action);
        QFETCH(QString, printed);
        bool defaulted = false;
        const QString output = javaErrorOutput([&] { defaulted = action(); });
        QVERIFY(defaulted);
        QVERIFY(!exceptionPending());
        // A count of 0 would mean that the exception was swallowed silently, and 2 that it was
        // described twice.
        QVERIFY2(output.count(printed) == 1, qPrintable(output));
        // The next call on this thread works normally.
        QCOMPARE(QJniObject::getStaticField<jint>(probeClass, "ANSWER"), 42);
    }

    void classAvailabilityIsAQuietProbe()
    {
        // Starts as true so that the false checked below has to come from the call.
        bool available = true;
        const QString output =
            javaErrorOutput([&] { available = QJniObject::isClassAvailable("no/such/Class"); });
        QVERIFY(!available);
        // The missing-class row above expects a printed error; here a missing class is an ordinary
        // answer, so nothing may be printed.
        QVERIFY(output.isEmpty());
        QVERIFY(!exceptionPending());
        QVERIFY(QJniObject::isClassAvailable("android/security/keystore/KeyGenParameterSpec$Builder"));
    }

    void environmentClearsPendingException()
    {
        QString output;
        output = javaErrorOutput([] {
            // The raw call leaves its exception pending. env is destroyed at the end of this
            // action, which describes and clears the exception while System.err is still being
            // captured.
            QJniEnvironment env;
            jclass probe = env.findClass(probeClass);
            jmethodID fail = env->GetStaticMethodID(probe, "failStatic", "()I");
            env->CallStaticIntMethod(probe, fail);
            QVERIFY(env->ExceptionCheck());
        });
        QVERIFY(!exceptionPending());
        QCOMPARE(output.count(QStringLiteral("static call failed")), 1);

        QJniEnvironment env;
        QVERIFY(!env.checkAndClearExceptions());
        // A raw GetMethodID would leave a NoSuchMethodError pending; findMethod returns null and
        // clears it, which the next line confirms.
        QVERIFY(!env.findMethod(env.findClass(probeClass), "absent", "()V"));
        QVERIFY(!env->ExceptionCheck());
    }

    void threadsAttachAndDetach()
    {
        QJniObject javaThread;
        bool valid = false;
        int answer = 0;
        bool aliveWhileRunning = false;
        QThread *thread = QThread::create([&] {
            QJniEnvironment env;
            valid = env.isValid();
            // The wrapper is filled on the new thread and used on this one after wait(). That
            // works because it holds a global reference; a local one is valid only on the thread
            // that created it.
            javaThread = QJniObject::callStaticObjectMethod("java/lang/Thread", "currentThread",
                                                            "()Ljava/lang/Thread;");
            aliveWhileRunning = javaThread.callMethod<jboolean>("isAlive", "()Z");
            answer = QJniObject(probeClass).callMethod<jint>("twice", "(I)I", jint(21));
        });
        thread->start();
        QVERIFY(thread->wait(60000));
        delete thread;
        QVERIFY(valid);
        QCOMPARE(answer, 42);
        QVERIFY(aliveWhileRunning);
        // Detached when the thread ended (its thread-local clean-up may run
        // just after wait() returns): the VM no longer counts it as running.
        QVERIFY(javaThread.isValid());
        QTRY_COMPARE(javaThread.callMethod<jboolean>("isAlive", "()Z"), JNI_FALSE);
    }

    void concurrentThreads()
    {
        constexpr int threadCount = 4;
        QList<QThread *> threads;
        QAtomicInt failures;
        for (int i = 0; i < threadCount; ++i) {
            threads.append(QThread::create([&failures, i] {
                for (int n = 0; n < 2000; ++n) {
                    // Each thread converts numbers from a range of its own, thread 3 from 30000 to
                    // 31999, so a value mixed up with another thread's cannot match. Mismatches
                    // are counted in an atomic and checked after the threads have ended.
                    const QJniObject text = QJniObject::fromString(QString::number(i * 10000 + n));
                    if (QJniObject::callStaticMethod<jint>("java/lang/Integer", "parseInt",
                                                           "(Ljava/lang/String;)I", text.object())
                        != i * 10000 + n)
                        failures.ref();
                }
            }));
            threads.last()->start();
        }
        for (QThread *thread : threads) {
            QVERIFY(thread->wait(120000));
            delete thread;
        }
        QCOMPARE(failures.loadRelaxed(), 0);
    }

    // A leaked local reference keeps its object alive through garbage
    // collection, and shows in the thread's count of local references.
    void noLocalReferenceGrowth()
    {
        QJniEnvironment env;
        // The count sees references when they really pile up.
        {
            // This part tests the counter itself: one that never moved would let the leak check
            // below pass whatever happened. The count is taken ahead of findClass and must then
            // rise by exactly 64, so the class may not arrive as a local reference either.
            const int before = JniLocalReferences::count();
            QVERIFY(before >= 0);
            jclass objectClass = env.findClass("java/lang/Object");
            QList<jobject> leaked;
            for (int i = 0; i < 64; ++i)
                leaked.append(env->AllocObject(objectClass));
            QCOMPARE(JniLocalReferences::count(), before + 64);
            for (jobject object : std::as_const(leaked))
                env->DeleteLocalRef(object);
            QCOMPARE(JniLocalReferences::count(), before);
        }

        QJniObject::callStaticMethod<void>(probeClass, "forget", "()V");
        bool resultsRight = true;
        // Taken outside the block, so that probe and the wrappers made in the loop are gone when
        // the two counts are compared.
        const int before = JniLocalReferences::count();
        {
            const QJniObject probe(probeClass);
            // 100 rounds of 1000 passes make 100000, so even one reference leaked per pass stands
            // out clearly. The largest i is 99999 and its double 199998, both well within a jint.
            // A wrong result ends the test after its round.
            for (int round = 0; round < 100 && resultsRight; ++round) {
                for (int n = 0; n < 1000; ++n) {
                    const jint i = round * 1000 + n;
                    QJniObject made =
                        QJniObject::callStaticObjectMethod(probeClass, "make", "()Ljava/lang/Object;");
                    QJniObject fresh = probe.callObjectMethod("fresh", "()Ljava/lang/Object;");
                    QJniObject constructed(probeClass);
                    const QString text = constructed.toString();
                    const QByteArray name = fresh.className();
                    const jint twice = probe.callMethod<jint>("twice", "(I)I", i);
                    const jint answer = QJniObject::getStaticField<jint>(probeClass, "ANSWER");
                    const QJniObject label = probe.getObjectField("label", "Ljava/lang/String;");
                    const QJniObject string = QJniObject::fromString(text);
                    // The flag stays false once it is false, so a single check after the loop
                    // covers all the passes.
                    resultsRight = resultsRight && !text.isEmpty() && !name.isEmpty() && twice == 2 * i
                        && answer == 42 && label.isValid() && string.isValid() && made != fresh;
                }
            }
        }
        QVERIFY(resultsRight);
        QCOMPARE(JniLocalReferences::count(), before);
        // The local count cannot see a leaked global reference; an object still held by one would
        // show up here.
        QCOMPARE(liveHandedOutObjects(), 0);
    }
};

QTEST_GUILESS_MAIN(TestHostJni)
#include "tst_hostjni.moc"
