// SPDX-License-Identifier: BSD-3-Clause
#include "bridgetestsupport.h"
#include "capturedoutput.h"
#include "jnilocalreferences.h"

#include "bytearrayinputstream.h"
#include "bytearrayoutputstream.h"
#include "certificate.h"
#include "cipher.h"
#include "cipherinputstream.h"
#include "gcmparameterspec.h"
#include "javabytearray.h"
#include "keygenparameterspec.h"
#include "keypairgenerator.h"
#include "keystore.h"
#include "secretkeyspec.h"
#include "securerandom.h"

#include <QJniEnvironment>
#include <QTest>
#include <QThread>

#include <functional>
#include <limits>

using namespace Credvault;
using namespace BridgeTestSupport;
using java::io::ByteArrayInputStream;
using java::io::ByteArrayOutputStream;
using java::io::InputStream;
using java::io::OutputStream;
using java::security::KeyStore;
using java::security::SecureRandom;
using javax::crypto::Cipher;
using javax::crypto::GCMParameterSpec;
using javax::crypto::SecretKeySpec;

using Operation = std::function<bool()>;
using WrapperFactory = std::function<QJniObject()>;
// Tests the rules the C++ wrappers of Java stream and crypto classes share: bytes cross unchanged,
// a Java exception is cleared and becomes a failure result, null handles arrive as null, and
// references are released. A _data slot fills a table and the slot of the same name runs once per
// row; rows that hold closures need Operation and WrapperFactory as metatypes. Tests that capture
// output or push a local frame take their readings and restore the state before comparing them,
// because a failing QVERIFY or QCOMPARE returns from the function at once.
Q_DECLARE_METATYPE(Operation)
Q_DECLARE_METATYPE(WrapperFactory)

namespace {

// Polls because System.gc() is only a request: up to 100 attempts with 10 ms pauses, so a false
// result takes at least a second. The strong reference that get() returns lives in a temporary
// that is gone before the next attempt, so the polling itself does not keep the object alive.
bool isCollected(const QJniObject &weakReference)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        QJniObject::callStaticMethod<void>("java/lang/System", "gc", "()V");
        if (!weakReference.callObjectMethod("get", "()Ljava/lang/Object;").isValid())
            return true;
        QThread::msleep(10);
    }
    return false;
}

// Gives an AES-256 cipher (32 key bytes) with a 12-byte IV and a 128-bit tag, initialised for the
// given mode.
Cipher aesCipher(int mode)
{
    const Cipher cipher = Cipher::getInstance(QStringLiteral("AES/GCM/NoPadding"));
    cipher.init(mode, SecretKeySpec(QByteArray(32, 'k'), QStringLiteral("AES")),
                GCMParameterSpec(128, QByteArray(12, 'i')));
    return cipher;
}

} // namespace

class TestBridgeConventions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void bytesReachJavaUnchanged();
    void bytesComeBackUnchanged();
    void arrayLongerThanAJniLengthIsRefused_data();
    void arrayLongerThanAJniLengthIsRefused();
    void exceptionInObjectCallGivesInvalidHandle_data();
    void exceptionInObjectCallGivesInvalidHandle();
    void nullHandleReachesJavaAsNull();
    void cipherModesAreJavas();
    void operationOnInvalidWrapperFailsAtOnce_data();
    void operationOnInvalidWrapperFailsAtOnce();
    void localReferenceCheckIsActive();
    void noLocalReferenceOutlivesAnOperation_data();
    void noLocalReferenceOutlivesAnOperation();
    void javaObjectIsReleasedWithLastWrapper_data();
    void javaObjectIsReleasedWithLastWrapper();
};

// The contents are checked on the Java side, so a mistake in fromJavaByteArray cannot hide a
// matching one in toJavaByteArray.
void TestBridgeConventions::bytesReachJavaUnchanged()
{
    const QJniObject all = toJavaByteArray(allByteValues());
    QVERIFY(all.isValid());
    QVERIFY(QJniObject::callStaticMethod<jboolean>("org/credvault/jnitest/ByteArrays", "isAllValues", "([B)Z",
                                                   all.object()));

    // Even a null QByteArray has to become a real Java array of length 0, not a null reference.
    const QJniObject empty = toJavaByteArray(QByteArray());
    QVERIFY(empty.isValid());
    QCOMPARE(QJniObject::callStaticMethod<jint>("org/credvault/jnitest/ByteArrays", "length", "([B)I",
                                                empty.object()),
             0);
}

// The opposite direction, with an array that Java filled, so toJavaByteArray plays no part.
void TestBridgeConventions::bytesComeBackUnchanged()
{
    const QJniObject all =
        QJniObject::callStaticObjectMethod("org/credvault/jnitest/ByteArrays", "allValues", "()[B");
    QCOMPARE(fromJavaByteArray(all.object<jbyteArray>()), allByteValues());

    QJniEnvironment env;
    // fromLocalRef takes over the local reference, so it needs no DeleteLocalRef here.
    const QJniObject empty = QJniObject::fromLocalRef(env->NewByteArray(0));
    QVERIFY(fromJavaByteArray(empty.object<jbyteArray>()).isEmpty());
    QVERIFY(fromJavaByteArray(nullptr).isEmpty());
}

// The rows carry names that the test function branches on. Its last branch takes every name it
// does not list, so a new row needs a branch of its own or it runs as doFinal.
void TestBridgeConventions::arrayLongerThanAJniLengthIsRefused_data()
{
    QTest::addColumn<QString>("operation");
    QTest::newRow("toJavaByteArray") << QStringLiteral("toJavaByteArray");
    QTest::newRow("SecureRandom::nextBytes") << QStringLiteral("nextBytes");
    QTest::newRow("Cipher::doFinal") << QStringLiteral("doFinal");
}

// JNI lengths are jsize, at most 2147483647, so the array has 2147483648 bytes. The size is
// converted to qsizetype before 1 is added, as the sum would overflow a 32-bit jsize.
void TestBridgeConventions::arrayLongerThanAJniLengthIsRefused()
{
    QFETCH(QString, operation);
    // Never touched, so it costs address space only.
    QByteArray tooLong(qsizetype(std::numeric_limits<jsize>::max()) + 1, Qt::Uninitialized);

    if (operation == QLatin1String("toJavaByteArray")) {
        QVERIFY(!toJavaByteArray(tooLong).isValid());
    } else if (operation == QLatin1String("nextBytes")) {
        const SecureRandom random;
        QVERIFY(!random.nextBytes(tooLong));
        // nextBytes fills the caller's array in place; a refusal must not resize it.
        QCOMPARE(tooLong.size(), qsizetype(std::numeric_limits<jsize>::max()) + 1);
    } else {
        // Filled beforehand to show that a refused doFinal leaves the output alone. The error text
        // must be set, though, so the caller learns the reason.
        QByteArray output("unchanged");
        QString errorText;
        // Encryption has no tag to verify, so the failure cannot be a tag mismatch.
        QVERIFY(!aesCipher(Cipher::ENCRYPT_MODE).doFinal(tooLong, output, &errorText));
        QCOMPARE(output, QByteArray("unchanged"));
        QVERIFY(!errorText.isEmpty());
    }
    QVERIFY(!exceptionPending());
}

// One row for each way a wrapper gets an object from Java: a static call, a method call and a
// constructor. The text is what the printed exception must contain.
void TestBridgeConventions::exceptionInObjectCallGivesInvalidHandle_data()
{
    QTest::addColumn<WrapperFactory>("call");
    QTest::addColumn<QByteArray>("exceptionText");

    QTest::newRow("static method") << WrapperFactory([] {
        return Cipher::getInstance(QStringLiteral("No/Such/Transformation"));
    }) << QByteArray("NoSuchAlgorithmException: Cannot find any provider supporting No/Such/Transformation");
    // A wrapper accepts any QJniObject, so the probe can take the place of a real entry and throw
    // on demand.
    QTest::newRow("method of the held object") << WrapperFactory([] {
        const QJniObject probe = newProbe();
        makeProbeFail(probe, QStringLiteral("no certificate today"));
        return KeyStore::PrivateKeyEntry(probe).getCertificate();
    }) << QByteArray("java.io.IOException: no certificate today");
    // The empty QByteArray arrives as a zero-length array, which Java's SecretKeySpec constructor
    // rejects.
    QTest::newRow("constructor") << WrapperFactory([] {
        return SecretKeySpec(QByteArray(), QStringLiteral("AES"));
    }) << QByteArray("java.lang.IllegalArgumentException: Empty key");
}

// The exception must be printed exactly once: a count of 0 would mean it was swallowed, 2 that it
// was reported twice.
void TestBridgeConventions::exceptionInObjectCallGivesInvalidHandle()
{
    QFETCH(WrapperFactory, call);
    QFETCH(QByteArray, exceptionText);

    CapturedOutput output;
    const QJniObject result = call();
    // Read before anything else uses JNI, so that it shows the state the call itself left behind.
    const bool pending = exceptionPending();
    // text() also ends the capture, so messages from the checks below reach the real output.
    const QByteArray printed = output.text();

    QVERIFY(!result.isValid());
    QVERIFY(!pending);
    QCOMPARE(printed.count(exceptionText), 1);
    // The thread is usable again.
    QVERIFY(Cipher::getInstance(QStringLiteral("AES/GCM/NoPadding")).isValid());
}

// The wrappers share the probe's Java object, so the probe can be asked afterwards which arguments
// arrived.
void TestBridgeConventions::nullHandleReachesJavaAsNull()
{
    const QJniObject probe = newProbe();
    QVERIFY(KeyStore(probe).load(KeyStore::LoadStoreParameter(nullptr)));
    QVERIFY(probe.callMethod<jboolean>("argumentIsNull", "(I)Z", jint(0)));

    // An invalid result alone would not show that the call reached Java; the recorded arguments
    // below do. This handle is default-constructed, while the one for load was made from nullptr,
    // and both must arrive as null.
    QVERIFY(!KeyStore(probe).getEntry(QStringLiteral("alias"), KeyStore::ProtectionParameter()).isValid());
    QCOMPARE(probe.callMethod<jint>("argumentCount", "()I"), 2);
    QCOMPARE(probe.callObjectMethod("argument", "(I)Ljava/lang/Object;", jint(0)).toString(),
             QStringLiteral("alias"));
    QVERIFY(probe.callMethod<jboolean>("argumentIsNull", "(I)Z", jint(1)));
}

// Compares the C++ constants with the values read from the running platform's Cipher class.
void TestBridgeConventions::cipherModesAreJavas()
{
    QJniEnvironment env;
    jclass cipherClass = env->FindClass("javax/crypto/Cipher");
    QVERIFY(cipherClass);
    const jint encrypt =
        env->GetStaticIntField(cipherClass, env->GetStaticFieldID(cipherClass, "ENCRYPT_MODE", "I"));
    const jint decrypt =
        env->GetStaticIntField(cipherClass, env->GetStaticFieldID(cipherClass, "DECRYPT_MODE", "I"));
    // FindClass returned a raw local reference that no QJniObject owns, so it is deleted by hand.
    env->DeleteLocalRef(cipherClass);

    QCOMPARE(Cipher::ENCRYPT_MODE, encrypt);
    QCOMPARE(Cipher::DECRYPT_MODE, decrypt);
    // Guards against both lookups giving the same value, which the two comparisons above would
    // accept.
    QVERIFY(Cipher::ENCRYPT_MODE != Cipher::DECRYPT_MODE);
}

// The wrappers here hold no Java object. Each closure turns its method's own failure value, be it
// false, an invalid object, -1 or an empty array, into true.
void TestBridgeConventions::operationOnInvalidWrapperFailsAtOnce_data()
{
    QTest::addColumn<Operation>("operation");

    using android::security::keystore::KeyGenParameterSpec;
    using java::security::KeyPairGenerator;
    using java::security::cert::Certificate;

    // Each returns true when it gave its failure result.
    QTest::newRow("KeyStore::load") << Operation([] { return !KeyStore().load({}); });
    QTest::newRow("KeyStore::containsAlias")
        << Operation([] { return !KeyStore().containsAlias(QStringLiteral("a")); });
    QTest::newRow("KeyStore::getEntry")
        << Operation([] { return !KeyStore().getEntry(QStringLiteral("a"), {}).isValid(); });
    QTest::newRow("KeyStore::deleteEntry")
        << Operation([] { return !KeyStore().deleteEntry(QStringLiteral("a")); });
    QTest::newRow("PrivateKeyEntry::getCertificate")
        << Operation([] { return !KeyStore::PrivateKeyEntry().getCertificate().isValid(); });
    QTest::newRow("PrivateKeyEntry::getPrivateKey")
        << Operation([] { return !KeyStore::PrivateKeyEntry().getPrivateKey().isValid(); });
    QTest::newRow("Certificate::getPublicKey")
        << Operation([] { return !Certificate().getPublicKey().isValid(); });
    QTest::newRow("KeyPairGenerator::initialize")
        << Operation([] { return !KeyPairGenerator().initialize({}); });
    QTest::newRow("KeyPairGenerator::generateKeyPair")
        << Operation([] { return !KeyPairGenerator().generateKeyPair().isValid(); });
    QTest::newRow("Builder::setEncryptionPadding") << Operation([] {
        return !KeyGenParameterSpec::Builder().setEncryptionPadding(QStringLiteral("PKCS1Padding")).isValid();
    });
    QTest::newRow("Builder::setKeySize")
        << Operation([] { return !KeyGenParameterSpec::Builder().setKeySize(2048).isValid(); });
    QTest::newRow("Builder::build") << Operation(
        [] { return !KeyGenParameterSpec::Builder().build().isValid(); });
    QTest::newRow("Cipher::init") << Operation([] { return !Cipher().init(Cipher::ENCRYPT_MODE, {}); });
    QTest::newRow("Cipher::init with parameters")
        << Operation([] { return !Cipher().init(Cipher::ENCRYPT_MODE, {}, {}); });
    // Here the error text stays as it was, unlike for an array that is too long, where doFinal
    // sets it.
    QTest::newRow("Cipher::doFinal") << Operation([] {
        QByteArray output("unchanged");
        QString errorText(QStringLiteral("unchanged"));
        return !Cipher().doFinal(QByteArray("input"), output, &errorText) && output == "unchanged"
            && errorText == QLatin1String("unchanged");
    });
    // The null handle is passed explicitly because a default-constructed SecureRandom creates a
    // real Java object.
    QTest::newRow("SecureRandom::nextBytes") << Operation([] {
        QByteArray bytes("unchanged");
        return !SecureRandom(QJniObject()).nextBytes(bytes) && bytes == "unchanged";
    });
    // The failure value equals the one Java streams return at their end, so read() alone does not
    // tell the two apart.
    QTest::newRow("InputStream::read") << Operation([] { return InputStream().read() == -1; });
    QTest::newRow("InputStream::readAll") << Operation([] {
        QByteArray output("unchanged");
        return !InputStream().readAll(output, nullptr);
    });
    QTest::newRow("OutputStream::write") << Operation([] { return !OutputStream().write(QByteArray("x")); });
    QTest::newRow("OutputStream::flush") << Operation([] { return !OutputStream().flush(); });
    QTest::newRow("OutputStream::close") << Operation([] { return !OutputStream().close(); });
    // Like SecureRandom, this class creates its Java object in the default constructor, hence the
    // explicit null handle.
    QTest::newRow("ByteArrayOutputStream::toByteArray")
        << Operation([] { return ByteArrayOutputStream(QJniObject()).toByteArray().isEmpty(); });
}

// Besides failing, the operation must print nothing: neither an exception nor a JNI warning about
// a call on a null object.
void TestBridgeConventions::operationOnInvalidWrapperFailsAtOnce()
{
    QFETCH(Operation, operation);

    CapturedOutput output;
    const bool failed = operation();
    const bool pending = exceptionPending();
    const QByteArray printed = output.text();

    QVERIFY(failed);
    QVERIFY(!pending);
    QCOMPARE(printed, QByteArray());
}

void TestBridgeConventions::localReferenceCheckIsActive()
{
    // The test below relies on counting the thread's local references; show that the count
    // sees references pile up and go again.
    QJniEnvironment env;
    const int before = JniLocalReferences::count();
    QVERIFY(before >= 0);
    // 16 is the capacity the frame guarantees, not a limit on the references created in it.
    // Popping the frame frees all 100 at once.
    QCOMPARE(env->PushLocalFrame(16), JNI_OK);
    for (int i = 0; i < 100; ++i)
        env->NewStringUTF("leaked");
    // Counted while the frame is still open; after the pop the strings would no longer show.
    const int piledUp = JniLocalReferences::count();
    env->PopLocalFrame(nullptr);
    QCOMPARE(piledUp, before + 100);
    QCOMPARE(JniLocalReferences::count(), before);
}

// Here true means the row went as expected, which in the throwing rows is a failure. The closures
// hold copies of the probes, which keep the Java objects through global references and so do not
// affect the local count.
void TestBridgeConventions::noLocalReferenceOutlivesAnOperation_data()
{
    QTest::addColumn<Operation>("operation");

    const QJniObject probe = newProbe();
    const QJniObject failingProbe = newProbe();
    makeProbeFail(failingProbe, QStringLiteral("refused"));
    const QByteArray bytes = allByteValues();

    QTest::newRow("byte array both ways") << Operation(
        [bytes] { return fromJavaByteArray(toJavaByteArray(bytes).object<jbyteArray>()) == bytes; });
    // The probe answers false, so the negation means the call went as planned.
    QTest::newRow("containsAlias") << Operation(
        [probe] { return !KeyStore(probe).containsAlias(QStringLiteral("a")); });
    QTest::newRow("load") << Operation([probe] { return KeyStore(probe).load({}); });
    QTest::newRow("getEntry") << Operation(
        [probe] { return !KeyStore(probe).getEntry(QStringLiteral("a"), {}).isValid(); });
    QTest::newRow("init throwing") << Operation(
        [failingProbe] { return !Cipher(failingProbe).init(1, {}, {}); });
    // The probe returns as many bytes as it was given, 256 in and 256 out, so both array
    // conversions run.
    QTest::newRow("doFinal") << Operation([probe, bytes] {
        QByteArray output;
        return Cipher(probe).doFinal(bytes, output, nullptr) && output.size() == bytes.size();
    });
    QTest::newRow("doFinal throwing") << Operation([failingProbe] {
        QByteArray output;
        QString errorText;
        return !Cipher(failingProbe).doFinal(QByteArray("x"), output, &errorText) && !errorText.isEmpty();
    });
    QTest::newRow("nextBytes") << Operation([] {
        QByteArray random(32, '\0');
        return SecureRandom().nextBytes(random);
    });
    QTest::newRow("nextBytes throwing") << Operation([failingProbe] {
        QByteArray random(32, '\0');
        return !SecureRandom(failingProbe).nextBytes(random);
    });
    QTest::newRow("readAll") << Operation([] {
        QByteArray output;
        return ByteArrayInputStream(QByteArray("sixteen bytes...")).readAll(output, nullptr);
    });
    // The stream throws after 3 of the 256 bytes. readAll then reports failure but keeps what it
    // had already read, hence the size of 3.
    QTest::newRow("readAll throwing") << Operation([bytes] {
        const QJniObject array = toJavaByteArray(bytes);
        const InputStream stream(
            QJniObject("org/credvault/jnitest/ThrowingInputStream", "([BI)V", array.object(), jint(3)));
        QByteArray output;
        QString errorText;
        return !stream.readAll(output, &errorText) && output.size() == 3;
    });
    QTest::newRow("write, flush, close, toByteArray") << Operation([] {
        const ByteArrayOutputStream stream;
        return stream.write(QByteArray("abc")) && stream.flush() && stream.close()
            && stream.toByteArray() == "abc";
    });
    QTest::newRow("close throwing") << Operation(
        [] { return !OutputStream(QJniObject("org/credvault/jnitest/FailingOutputStream")).close(); });
    // Each setter's result carries the next call, so one operation covers the constructor, two
    // setters and build().
    QTest::newRow("builder") << Operation([] {
        return android::security::keystore::KeyGenParameterSpec::Builder(QStringLiteral("a"), 3)
            .setEncryptionPadding(QStringLiteral("PKCS1Padding"))
            .setKeySize(2048)
            .build()
            .isValid();
    });
}

// The count must be exactly what it was: a single reference leaked per operation would leave it
// 10000 higher. The enclosing frame frees whatever a faulty row leaves, so the next row starts
// clean.
void TestBridgeConventions::noLocalReferenceOutlivesAnOperation()
{
    QFETCH(Operation, operation);
    // Together the rows make well over 100,000 operations on this one thread.
    const int repetitions = 10000;

    QJniEnvironment env;
    QCOMPARE(env->PushLocalFrame(16), JNI_OK);
    const int before = JniLocalReferences::count();
    int failures = 0;
    for (int i = 0; i < repetitions; ++i) {
        // Counted rather than verified on the spot, since an early return would skip
        // PopLocalFrame.
        if (!operation())
            ++failures;
    }
    const int after = JniLocalReferences::count();
    env->PopLocalFrame(nullptr);

    QCOMPARE(failures, 0);
    QCOMPARE(after, before);
}

void TestBridgeConventions::javaObjectIsReleasedWithLastWrapper_data()
{
    QTest::addColumn<WrapperFactory>("makeWrapper");

    QTest::newRow("constructor") << WrapperFactory([] { return SecureRandom(); });
    QTest::newRow("static method") << WrapperFactory(
        [] { return Cipher::getInstance(QStringLiteral("AES/GCM/NoPadding")); });
    // Three wrappers refer to one Java object; spec and key are gone on return, so the returned
    // wrapper alone must keep it alive.
    QTest::newRow("converted copies") << WrapperFactory([] {
        const SecretKeySpec spec(QByteArray(32, 'k'), QStringLiteral("AES"));
        const java::security::Key key = spec;
        return java::lang::Object(key);
    });
    // The inner stream and the cipher are C++ temporaries that end with this statement; from then
    // on their Java objects are held by the Java stream.
    QTest::newRow("stream over a stream") << WrapperFactory([] {
        return javax::crypto::CipherInputStream(ByteArrayInputStream(QByteArray("abc")),
                                                aesCipher(Cipher::DECRYPT_MODE));
    });
}

// A weak reference watches the object without keeping it alive. It must survive a collection while
// wrappers exist and disappear once they are gone; a global reference that was never released
// would make isCollected() run out of attempts.
void TestBridgeConventions::javaObjectIsReleasedWithLastWrapper()
{
    QFETCH(WrapperFactory, makeWrapper);

    QJniObject weakReference;
    {
        const QJniObject wrapper = makeWrapper();
        QVERIFY(wrapper.isValid());
        // With a second handle to the object, both have to let go before it can be collected.
        const QJniObject copy = wrapper;
        weakReference = QJniObject("java/lang/ref/WeakReference", "(Ljava/lang/Object;)V", copy.object());
        QJniObject::callStaticMethod<void>("java/lang/System", "gc", "()V");
        // Without this check, an object collected too early would also pass the final one.
        QVERIFY(weakReference.callObjectMethod("get", "()Ljava/lang/Object;").isValid());
    }
    QVERIFY(isCollected(weakReference));
}

// The class is declared in a .cpp file, so the moc output has to be included after it.
QTEST_GUILESS_MAIN(TestBridgeConventions)
#include "tst_bridgeconventions.moc"
