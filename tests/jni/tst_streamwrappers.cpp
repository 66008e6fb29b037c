// SPDX-License-Identifier: BSD-3-Clause
#include "bridgetestsupport.h"
#include "capturedoutput.h"

#include "bytearrayinputstream.h"
#include "bytearrayoutputstream.h"
#include "cipher.h"
#include "cipherinputstream.h"
#include "cipheroutputstream.h"
#include "gcmparameterspec.h"
#include "javabytearray.h"
#include "secretkeyspec.h"

#include <hostplatform.h>

#include <QTest>

using namespace Credvault;
using namespace BridgeTestSupport;
using java::io::ByteArrayInputStream;
using java::io::ByteArrayOutputStream;
using java::io::InputStream;
using java::io::OutputStream;
using javax::crypto::Cipher;

namespace {

// A stream that yields bytes and throws when asked for the byte at failAt.
InputStream throwingStream(const QByteArray &bytes, int failAt)
{
    // The array is held in a variable because object() only lends its reference, which has to stay
    // valid until the Java constructor has run.
    const QJniObject array = toJavaByteArray(bytes);
    return InputStream(
        QJniObject("org/credvault/jnitest/ThrowingInputStream", "([BI)V", array.object(), jint(failAt)));
}

} // namespace

// There is no init() here to clear the key store. Only rsaDecryptingStream() uses it and clears it
// itself; another test that generates entries must do the same.
class TestStreamWrappers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readAllReadsToTheEnd_data();
    void readAllReadsToTheEnd();
    void readAllKeepsBytesBeforeFailure_data();
    void readAllKeepsBytesBeforeFailure();
    void readGivesMinusOneAtEndAndOnFailure();
    void outputStreamFailure_data();
    void outputStreamFailure();
    void byteArrayOutputStreamCollectsWrites();
    void cipherStreamsRoundTrip();
    void rsaDecryptingStream();
};

void TestStreamWrappers::readAllReadsToTheEnd_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("all byte values") << allByteValues();
}

void TestStreamWrappers::readAllReadsToTheEnd()
{
    QFETCH(QByteArray, bytes);
    const ByteArrayInputStream stream(bytes);
    QVERIFY(stream.isValid());

    // The old contents show that readAll() replaces the output instead of appending to it. With
    // the empty row, the output must end up empty.
    QByteArray output("held before");
    QString errorText(QStringLiteral("previous text"));
    QVERIFY(stream.readAll(output, &errorText));
    QCOMPARE(output, bytes);
    QCOMPARE(errorText, QStringLiteral("previous text"));
}

void TestStreamWrappers::readAllKeepsBytesBeforeFailure_data()
{
    QTest::addColumn<bool>("withErrorText");
    QTest::newRow("error text") << true;
    QTest::newRow("null error text") << false;
}

void TestStreamWrappers::readAllKeepsBytesBeforeFailure()
{
    QFETCH(bool, withErrorText);
    // The bytes at positions 0 to 199 are delivered, and the request for position 200 throws.
    const InputStream stream = throwingStream(allByteValues(), 200);

    QByteArray output("held before");
    QString errorText(QStringLiteral("previous text"));
    CapturedOutput printed;
    const bool read = stream.readAll(output, withErrorText ? &errorText : nullptr);
    const bool pending = exceptionPending();

    QCOMPARE(printed.text(), QByteArray());
    QVERIFY(!read);
    QVERIFY(!pending);
    // Unlike Cipher::doFinal(), which leaves its output alone on failure, readAll() has already
    // replaced the old contents with the 200 bytes that arrived. After a false result the output
    // is a partial read.
    QCOMPARE(output, allByteValues().left(200));
    QCOMPARE(errorText,
             withErrorText ? QStringLiteral("java.io.IOException: stream broke after 200 bytes")
                           : QStringLiteral("previous text"));
}

void TestStreamWrappers::readGivesMinusOneAtEndAndOnFailure()
{
    const ByteArrayInputStream stream(QByteArray("\xff"));
    // read() gives a byte as an unsigned value from 0 to 255. If 0xff came back sign-extended it
    // would be -1 and look like the end of the stream.
    QCOMPARE(stream.read(), 255);
    QCOMPARE(stream.read(), -1);

    CapturedOutput output;
    // With failAt 0 the first read throws although three bytes are there. The result is the same
    // -1 as at the end, so only the printed exception tells the two apart; readAll() reports them
    // differently.
    const int value = throwingStream(QByteArray("abc"), 0).read();
    const bool pending = exceptionPending();
    const QByteArray printed = output.text();
    QCOMPARE(value, -1);
    QVERIFY(!pending);
    QCOMPARE(printed.count("java.io.IOException: stream broke after 0 bytes"), 1);
}

void TestStreamWrappers::outputStreamFailure_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<bool>("printed");
    QTest::newRow("write") << QStringLiteral("write") << true;
    QTest::newRow("flush") << QStringLiteral("flush") << true;
    // close() still returns false when Java throws, but it prints nothing, unlike write() and
    // flush().
    QTest::newRow("close") << QStringLiteral("close") << false;
}

void TestStreamWrappers::outputStreamFailure()
{
    QFETCH(QString, operation);
    QFETCH(bool, printed);
    const OutputStream stream(QJniObject("org/credvault/jnitest/FailingOutputStream"));
    QVERIFY(stream.isValid());

    CapturedOutput output;
    bool succeeded = true;
    // The names in the data rows select the branch, and whatever is not "write" or "flush" ends in
    // close(). A row for another operation needs its own branch.
    if (operation == QLatin1String("write"))
        succeeded = stream.write(QByteArray("data"));
    else if (operation == QLatin1String("flush"))
        succeeded = stream.flush();
    else
        succeeded = stream.close();
    const bool pending = exceptionPending();
    const QByteArray text = output.text();

    QVERIFY(!succeeded);
    QVERIFY(!pending);
    // The operation's name is part of the expected message, for example "java.io.IOException:
    // write refused", so an exception from a different method would not be counted.
    QCOMPARE(text.count(QStringLiteral("java.io.IOException: %1 refused").arg(operation).toUtf8()),
             printed ? 1 : 0);
}

void TestStreamWrappers::byteArrayOutputStreamCollectsWrites()
{
    const ByteArrayOutputStream stream;
    QVERIFY(stream.isValid());
    QVERIFY(stream.toByteArray().isEmpty());
    QVERIFY(stream.write(allByteValues()));
    // An empty write must succeed and add nothing, which the final comparison confirms.
    QVERIFY(stream.write(QByteArray()));
    QVERIFY(stream.write(QByteArray("end")));
    QVERIFY(stream.flush());
    QVERIFY(stream.close());
    // Reading the bytes after close() is allowed, because closing a Java ByteArrayOutputStream has
    // no effect on its contents.
    QCOMPARE(stream.toByteArray(), allByteValues() + "end");
}

void TestStreamWrappers::cipherStreamsRoundTrip()
{
    const javax::crypto::SecretKeySpec key(QByteArray(32, 'k'), QStringLiteral("AES"));
    const javax::crypto::GCMParameterSpec parameters(128, QByteArray(12, 'i'));
    const QByteArray plain = allByteValues();

    // Declared outside the block, since the collected bytes are needed after the cipher stream
    // that writes into it is gone.
    const ByteArrayOutputStream encrypted;
    {
        const Cipher encrypting = Cipher::getInstance(QStringLiteral("AES/GCM/NoPadding"));
        QVERIFY(encrypting.init(Cipher::ENCRYPT_MODE, key, parameters));
        const javax::crypto::CipherOutputStream stream(encrypted, encrypting);
        QVERIFY(stream.isValid());
        QVERIFY(stream.write(plain));
        // Closing finishes the encryption and writes the last bytes with the tag. A flush would
        // not do that, so reading the bytes before this call would give incomplete data.
        QVERIFY(stream.close());
    }
    QCOMPARE(encrypted.toByteArray().size(), plain.size() + 16);

    const Cipher decrypting = Cipher::getInstance(QStringLiteral("AES/GCM/NoPadding"));
    QVERIFY(decrypting.init(Cipher::DECRYPT_MODE, key, parameters));
    // The source stream's wrapper goes at once; the Java cipher stream keeps the stream.
    const javax::crypto::CipherInputStream stream(ByteArrayInputStream(encrypted.toByteArray()), decrypting);
    QVERIFY(stream.isValid());
    QByteArray decrypted;
    QString errorText;
    // GCM's tag can be checked only once the whole input is in, so the stream has to be read to
    // its end before the decrypted bytes count as verified.
    QVERIFY2(stream.readAll(decrypted, &errorText), qPrintable(errorText));
    QCOMPARE(decrypted, plain);
}

void TestStreamWrappers::rsaDecryptingStream()
{
    HostPlatform::clearKeyStore();
    const auto entry = generateRsaEntry(QStringLiteral("service/key"));
    QVERIFY(entry.isValid());
    const Cipher encrypting = Cipher::getInstance(QStringLiteral("RSA/ECB/PKCS1Padding"));
    QVERIFY(encrypting.init(Cipher::ENCRYPT_MODE, entry.getCertificate().getPublicKey()));
    QByteArray encrypted;
    QVERIFY(encrypting.doFinal(QByteArray("secret"), encrypted, nullptr));

    const Cipher decrypting = Cipher::getInstance(QStringLiteral("RSA/ECB/PKCS1Padding"));
    QVERIFY(decrypting.init(Cipher::DECRYPT_MODE, entry.getPrivateKey()));
    // RSA decrypts its block as a whole, so no plaintext appears until the source has been read to
    // its end. readAll() must cope with a stream that yields everything at that point.
    const javax::crypto::CipherInputStream stream(ByteArrayInputStream(encrypted), decrypting);
    QByteArray decrypted;
    QString errorText;
    QVERIFY2(stream.readAll(decrypted, &errorText), qPrintable(errorText));
    QCOMPARE(decrypted, QByteArray("secret"));
}

// This defines a main() of its own, as the key store tests do, so the two sources have to be built
// as separate programs.
QTEST_GUILESS_MAIN(TestStreamWrappers)
#include "tst_streamwrappers.moc"
