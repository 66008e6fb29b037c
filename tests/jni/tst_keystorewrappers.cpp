// SPDX-License-Identifier: BSD-3-Clause
#include "bridgetestsupport.h"
#include "capturedoutput.h"

#include "certificate.h"
#include "cipher.h"
#include "gcmparameterspec.h"
#include "javabytearray.h"
#include "keygenparameterspec.h"
#include "keypairgenerator.h"
#include "keystore.h"
#include "secretkeyspec.h"
#include "securerandom.h"

#include <hostplatform.h>

#include <QJniEnvironment>
#include <QTest>

#include <algorithm>
#include <functional>

using namespace Credvault;
using namespace BridgeTestSupport;
using android::security::keystore::KeyGenParameterSpec;
using java::security::KeyPairGenerator;
using java::security::KeyStore;
using java::security::SecureRandom;
using javax::crypto::Cipher;
using javax::crypto::GCMParameterSpec;
using javax::crypto::SecretKeySpec;

using ProbeOperation = std::function<bool(const QJniObject &probe)>;
// QTest::addColumn() and QFETCH find a column's type through the meta-type system, so the function
// type is declared to it at namespace scope, ahead of its first use in checkedOperation_data().
Q_DECLARE_METATYPE(ProbeOperation)

class TestKeyStoreWrappers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void checkedOperation_data();
    void checkedOperation();
    void missingMethodIsAFailure();
    void containsAliasAndGetEntryFollowTheKeystore();
    void deleteEntryRemovesTheKeyPair();
    void doFinalPassesInputAndReplacesOutput_data();
    void doFinalPassesInputAndReplacesOutput();
    void doFinalFailureKeepsOutputAndCapturesText_data();
    void doFinalFailureKeepsOutputAndCapturesText();
    void nextBytes_data();
    void nextBytes();
    void nextBytesFailsSilently();
    void setEncryptionPaddingPassesOneElement();
    void rsaRoundTrip();
    void aesGcmRoundTrip();
};

// QTest calls this before each test function and again before each data row. Several tests
// generate an entry under "service/key", and containsAliasAndGetEntryFollowTheKeystore() starts by
// requiring that this alias is absent, so entries must not carry over from one test to the next.
void TestKeyStoreWrappers::init()
{
    HostPlatform::clearKeyStore();
}

// Each operation has two rows: one where the probe answers normally and true is expected, and one
// where it throws and false is expected. A new operation needs both, since the first alone would
// accept a wrapper that ignores exceptions.
void TestKeyStoreWrappers::checkedOperation_data()
{
    QTest::addColumn<ProbeOperation>("operation");
    QTest::addColumn<bool>("javaThrows");
    QTest::addColumn<bool>("result");

    // The same kind of probe object is wrapped as a KeyStore, a KeyPairGenerator or a Cipher in
    // these operations. That works because JNI looks a method up on the object's actual Java
    // class, not on the wrapper's C++ type.
    const auto load = ProbeOperation(
        [](const QJniObject &probe) { return KeyStore(probe).load(KeyStore::LoadStoreParameter(nullptr)); });
    const auto containsAlias = ProbeOperation([](const QJniObject &probe) {
        // With the answer set to true, a false result in the throwing row can only come from the
        // failure. In that row the setter runs after makeProbeFail(), so it must neither throw nor
        // count as a call: checkedOperation() expects one counted call and one printed exception.
        probe.callMethod<void>("setContainsAliasAnswer", "(Z)V", jboolean(JNI_TRUE));
        return KeyStore(probe).containsAlias(QStringLiteral("alias"));
    });
    const auto deleteEntry = ProbeOperation(
        [](const QJniObject &probe) { return KeyStore(probe).deleteEntry(QStringLiteral("alias")); });
    // initialize() takes an AlgorithmParameterSpec, into which a GCMParameterSpec converts
    // implicitly. The probe generates no keys, so the kind of parameters does not matter here.
    const auto initialize = ProbeOperation([](const QJniObject &probe) {
        return KeyPairGenerator(probe).initialize(GCMParameterSpec(128, QByteArray(12, 'i')));
    });
    const auto initWithKey = ProbeOperation([](const QJniObject &probe) {
        return Cipher(probe).init(Cipher::ENCRYPT_MODE,
                                  SecretKeySpec(QByteArray(32, 'k'), QStringLiteral("AES")));
    });
    // The overload with parameters calls a Java method with a different signature, so the
    // two-argument case does not cover it.
    const auto initWithParameters = ProbeOperation([](const QJniObject &probe) {
        return Cipher(probe).init(Cipher::DECRYPT_MODE,
                                  SecretKeySpec(QByteArray(32, 'k'), QStringLiteral("AES")),
                                  GCMParameterSpec(128, QByteArray(12, 'i')));
    });

    QTest::newRow("load") << load << false << true;
    QTest::newRow("load, Java throws") << load << true << false;
    QTest::newRow("containsAlias") << containsAlias << false << true;
    QTest::newRow("containsAlias, Java throws") << containsAlias << true << false;
    QTest::newRow("deleteEntry") << deleteEntry << false << true;
    QTest::newRow("deleteEntry, Java throws") << deleteEntry << true << false;
    QTest::newRow("initialize") << initialize << false << true;
    QTest::newRow("initialize, Java throws") << initialize << true << false;
    QTest::newRow("init") << initWithKey << false << true;
    QTest::newRow("init, Java throws") << initWithKey << true << false;
    QTest::newRow("init with parameters") << initWithParameters << false << true;
    QTest::newRow("init with parameters, Java throws") << initWithParameters << true << false;
}

void TestKeyStoreWrappers::checkedOperation()
{
    QFETCH(ProbeOperation, operation);
    QFETCH(bool, javaThrows);
    QFETCH(bool, result);

    const QJniObject probe = newProbe();
    // The probe has to be armed before the capture starts and before the operation runs, so that
    // what is captured belongs to the operation.
    if (javaThrows)
        makeProbeFail(probe, QStringLiteral("refused by the probe"));

    CapturedOutput output;
    const bool answer = operation(probe);
    // The exception state is read straight after the operation, before another JNI call can
    // disturb it. The printed text is also taken before the first comparison, because a failed
    // QCOMPARE returns from the function at once.
    const bool pending = exceptionPending();
    const QByteArray printed = output.text();

    QCOMPARE(answer, result);
    // One call shows that the wrapper reached Java and did not retry. It holds for the throwing
    // rows as well, so their false is not an early refusal on the C++ side.
    QCOMPARE(probeCalls(probe), 1);
    QVERIFY(!pending);
    // The describing check prints the exception, once.
    QCOMPARE(printed.count("java.io.IOException: refused by the probe"), javaThrows ? 1 : 0);
}

void TestKeyStoreWrappers::missingMethodIsAFailure()
{
    // A wrapper on an object of the wrong class: the method lookup fails in Java.
    const KeyStore notAKeyStore(QJniObject::fromString(QStringLiteral("a string")));

    CapturedOutput output;
    const bool loaded = notAKeyStore.load(KeyStore::LoadStoreParameter(nullptr));
    QByteArray result;
    QString errorText;
    // A wrapper is also a QJniObject handle, so a Cipher can be constructed explicitly from the
    // KeyStore wrapper. Both then refer to the same Java string, which has no doFinal().
    const bool finished = Cipher(notAKeyStore).doFinal(QByteArray("x"), result, &errorText);
    const bool pending = exceptionPending();
    const QByteArray printed = output.text();

    QVERIFY(!loaded);
    QVERIFY(!finished);
    QVERIFY(errorText.contains(QLatin1String("java.lang.NoSuchMethodError")));
    QVERIFY(!pending);
    // Two lookups failed but one error is printed: load() prints its own, while doFinal() hands
    // its error to errorText instead.
    QCOMPARE(printed.count("java.lang.NoSuchMethodError"), 1);
}

void TestKeyStoreWrappers::containsAliasAndGetEntryFollowTheKeystore()
{
    const KeyStore keyStore = KeyStore::getInstance(QStringLiteral("AndroidKeyStore"));
    QVERIFY(keyStore.load(KeyStore::LoadStoreParameter(nullptr)));
    const QString alias = QStringLiteral("service/key");

    QVERIFY(!keyStore.containsAlias(alias));
    // The capture covers only the lookup of the absent alias. A missing entry is an ordinary
    // answer, an invalid Entry, and must not be reported like an exception.
    CapturedOutput output;
    const KeyStore::Entry missing = keyStore.getEntry(alias, KeyStore::ProtectionParameter(nullptr));
    QVERIFY(!missing.isValid());
    QCOMPARE(output.text(), QByteArray());

    QVERIFY(generateRsaEntry(alias).isValid());
    // The entry was generated after load(), and the KeyStore object loaded earlier still sees it
    // without being loaded again.
    QVERIFY(keyStore.containsAlias(alias));
    // getEntry() returns the general Entry. Going from there to PrivateKeyEntry is a downcast,
    // which the wrappers allow only as an explicit construction.
    const KeyStore::PrivateKeyEntry entry(keyStore.getEntry(alias, KeyStore::ProtectionParameter(nullptr)));
    QVERIFY(entry.getPrivateKey().isValid());
    QVERIFY(entry.getCertificate().getPublicKey().isValid());
}

void TestKeyStoreWrappers::deleteEntryRemovesTheKeyPair()
{
    const QString alias = QStringLiteral("service/key");
    QVERIFY(generateRsaEntry(alias).isValid());
    const KeyStore keyStore = KeyStore::getInstance(QStringLiteral("AndroidKeyStore"));
    QVERIFY(keyStore.load({}));

    // The entry exists at this point, so true means a real deletion. The two checks that follow
    // ask through different Java methods, and both must agree that the alias is gone.
    QVERIFY(keyStore.deleteEntry(alias));
    QVERIFY(!keyStore.containsAlias(alias));
    QVERIFY(!keyStore.getEntry(alias, {}).isValid());
}

void TestKeyStoreWrappers::doFinalPassesInputAndReplacesOutput_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("all byte values") << allByteValues();
}

void TestKeyStoreWrappers::doFinalPassesInputAndReplacesOutput()
{
    QFETCH(QByteArray, input);
    const QJniObject probe = newProbe();

    // Both variables start with recognisable contents: success must replace the whole output, yet
    // leave errorText as it was. Callers therefore cannot take a non-empty errorText as a sign of
    // failure.
    QByteArray output("previous output");
    QString errorText(QStringLiteral("previous text"));
    QVERIFY(Cipher(probe).doFinal(input, output, &errorText));

    // Java saw an array (never null) with exactly the input's bytes.
    const QJniObject passed = probe.callObjectMethod("argument", "(I)Ljava/lang/Object;", jint(0));
    QVERIFY(passed.isValid());
    QCOMPARE(fromJavaByteArray(passed.object<jbyteArray>()), input);
    // The probe answers with the input reversed.
    QByteArray reversed = input;
    std::reverse(reversed.begin(), reversed.end());
    // In the empty row this fails if "previous output" is left in place. In the other row the
    // reversal tells Java's answer apart from a mere copy of the input.
    QCOMPARE(output, reversed);
    QCOMPARE(errorText, QStringLiteral("previous text"));
}

void TestKeyStoreWrappers::doFinalFailureKeepsOutputAndCapturesText_data()
{
    QTest::addColumn<bool>("withErrorText");
    QTest::newRow("error text") << true;
    QTest::newRow("null error text") << false;
}

void TestKeyStoreWrappers::doFinalFailureKeepsOutputAndCapturesText()
{
    QFETCH(bool, withErrorText);

    // A real failure: GCM decryption of data whose tag does not match.
    const SecretKeySpec key(QByteArray(32, 'k'), QStringLiteral("AES"));
    // The tag length is given in bits: 128 bits are 16 bytes. Of the 32 bytes passed to doFinal()
    // below, the last 16 are therefore taken as the tag and the first 16 as ciphertext.
    const GCMParameterSpec parameters(128, QByteArray(12, 'i'));
    const Cipher cipher = Cipher::getInstance(QStringLiteral("AES/GCM/NoPadding"));
    QVERIFY(cipher.init(Cipher::DECRYPT_MODE, key, parameters));

    QByteArray output("previous output");
    QString errorText(QStringLiteral("previous text"));
    CapturedOutput printed;
    const bool finished = cipher.doFinal(QByteArray(32, 'x'), output, withErrorText ? &errorText : nullptr);
    const bool pending = exceptionPending();

    // Nothing may be printed in either row. With a null error text the exception is cleared and
    // its description is dropped, so the return value is the only sign of the failure.
    QCOMPARE(printed.text(), QByteArray());
    QVERIFY(!finished);
    QVERIFY(!pending);
    QCOMPARE(output, QByteArray("previous output"));
    // The text is the exception's class name, a colon and its message. The message comes from the
    // Java crypto provider, so this comparison depends on the provider in use.
    if (withErrorText)
        QCOMPARE(errorText, QStringLiteral("javax.crypto.AEADBadTagException: Tag mismatch!"));
    else
        QCOMPARE(errorText, QStringLiteral("previous text"));
}

void TestKeyStoreWrappers::nextBytes_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("empty") << 0;
    QTest::newRow("AES key") << 32;
}

void TestKeyStoreWrappers::nextBytes()
{
    QFETCH(int, size);
    const SecureRandom random;
    QVERIFY(random.isValid());

    // nextBytes() fills the array at its present size, so the size is chosen here. The zeros make
    // it visible whether anything was written.
    QByteArray first(size, '\0');
    QByteArray second(size, '\0');
    QVERIFY(random.nextBytes(first));
    QVERIFY(random.nextBytes(second));

    QCOMPARE(first.size(), size);
    QCOMPARE(second.size(), size);
    // With size 0 both arrays are empty and equal, so these checks would fail. With 32 bytes, a
    // chance match has a probability of 2^-256.
    if (size > 0) {
        QVERIFY(first != QByteArray(size, '\0'));
        QVERIFY(first != second);
    }
}

void TestKeyStoreWrappers::nextBytesFailsSilently()
{
    const QJniObject probe = newProbe();
    makeProbeFail(probe, QStringLiteral("no randomness"));
    QByteArray bytes("previous bytes");

    CapturedOutput output;
    const bool filled = SecureRandom(probe).nextBytes(bytes);
    const bool pending = exceptionPending();

    // Unlike the operations in checkedOperation(), a failing nextBytes() prints nothing. The
    // caller learns of it only from the result, and the array still holds its old bytes.
    QCOMPARE(output.text(), QByteArray());
    QVERIFY(!filled);
    QVERIFY(!pending);
    QCOMPARE(bytes, QByteArray("previous bytes"));
}

void TestKeyStoreWrappers::setEncryptionPaddingPassesOneElement()
{
    // The Java builder method takes a variable number of strings, which at JNI level is a String
    // array. The wrapper takes one string, so it has to build that array itself, and the test
    // reads it back from the finished spec.
    const KeyGenParameterSpec spec = KeyGenParameterSpec::Builder(QStringLiteral("alias"), 3)
                                         .setEncryptionPadding(QStringLiteral("PKCS1Padding"))
                                         .build();
    QVERIFY(spec.isValid());

    const QJniObject paddings = spec.callObjectMethod("getEncryptionPaddings", "()[Ljava/lang/String;");
    QVERIFY(paddings.isValid());
    QJniEnvironment env;
    QCOMPARE(env->GetArrayLength(paddings.object<jobjectArray>()), 1);
    // GetObjectArrayElement() returns a new local reference. fromLocalRef() takes it over and
    // releases it, so it must not be deleted separately.
    const QJniObject padding =
        QJniObject::fromLocalRef(env->GetObjectArrayElement(paddings.object<jobjectArray>(), 0));
    QCOMPARE(padding.toString(), QStringLiteral("PKCS1Padding"));
}

void TestKeyStoreWrappers::rsaRoundTrip()
{
    const KeyStore::PrivateKeyEntry entry = generateRsaEntry(QStringLiteral("service/key"));
    QVERIFY(entry.isValid());
    const java::security::PublicKey publicKey = entry.getCertificate().getPublicKey();
    const java::security::PrivateKey privateKey = entry.getPrivateKey();
    QVERIFY(publicKey.isValid());
    QVERIFY(privateKey.isValid());

    const QByteArray aesKey(32, '\x7f');
    const Cipher encrypting = Cipher::getInstance(QStringLiteral("RSA/ECB/PKCS1Padding"));
    QVERIFY(encrypting.init(Cipher::ENCRYPT_MODE, publicKey));
    QByteArray wrapped;
    QString errorText;
    QVERIFY2(encrypting.doFinal(aesKey, wrapped, &errorText), qPrintable(errorText));
    // RSA output is as long as the modulus, whatever the input's length: 256 bytes for a 2048-bit
    // key. PKCS #1 padding takes at least 11 of them, which leaves 245 for data, so the 32-byte
    // key fits.
    QCOMPARE(wrapped.size(), 256);

    const Cipher decrypting = Cipher::getInstance(QStringLiteral("RSA/ECB/PKCS1Padding"));
    QVERIFY(decrypting.init(Cipher::DECRYPT_MODE, privateKey));
    QByteArray unwrapped;
    QVERIFY2(decrypting.doFinal(wrapped, unwrapped, &errorText), qPrintable(errorText));
    QCOMPARE(unwrapped, aesKey);
}

void TestKeyStoreWrappers::aesGcmRoundTrip()
{
    const SecureRandom random;
    QByteArray key(32, '\0');
    QByteArray iv(12, '\0');
    QVERIFY(random.nextBytes(key));
    // The IV is drawn anew along with the key, as GCM must not use the same IV twice under one
    // key. Decryption below needs this same IV, so both ciphers share one parameters object.
    QVERIFY(random.nextBytes(iv));
    const SecretKeySpec keySpec(key, QStringLiteral("AES"));
    const GCMParameterSpec parameters(128, iv);
    const QByteArray plain = allByteValues();

    const Cipher encrypting = Cipher::getInstance(QStringLiteral("AES/GCM/NoPadding"));
    QVERIFY(encrypting.init(Cipher::ENCRYPT_MODE, keySpec, parameters));
    QByteArray encrypted;
    QString errorText;
    QVERIFY2(encrypting.doFinal(plain, encrypted, &errorText), qPrintable(errorText));
    // GCM adds no padding; doFinal() appends the 128-bit tag, so the result is 16 bytes longer
    // than the plaintext.
    QCOMPARE(encrypted.size(), plain.size() + 16);

    const Cipher decrypting = Cipher::getInstance(QStringLiteral("AES/GCM/NoPadding"));
    QVERIFY(decrypting.init(Cipher::DECRYPT_MODE, keySpec, parameters));
    QByteArray decrypted;
    // Decryption checks the tag as well, so success here also shows that the ciphertext arrived
    // unchanged.
    QVERIFY2(decrypting.doFinal(encrypted, decrypted, &errorText), qPrintable(errorText));
    QCOMPARE(decrypted, plain);
}

// The generated main() creates a QCoreApplication, so no GUI is needed. The moc file is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestKeyStoreWrappers)
#include "tst_keystorewrappers.moc"
