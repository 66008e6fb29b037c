// SPDX-License-Identifier: BSD-3-Clause
#include "backendfixture.h"

using namespace Credvault;
using HostPlatform::Fault;

// Stores entries, reads them back with read jobs and checks the error, the message, the data and
// the mode that each run leaves. An entry here is a type and a data value in the settings, under
// key/type and key/data, plus a key pair in the keystore under the alias service/key; the failure
// tests remove, damage or block one of these between the write and the read. The data has two
// layouts: the current one starts with CVDA and holds an RSA-wrapped AES key followed by AES-GCM
// output, the older one is a single RSA block. Most tests go through the shared fixture, which
// init() must reset first.
class tst_ReadPasswordJob : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanupTestCase();
    void roundTrip_data();
    void roundTrip();
    void modeComesFromTheStoredType();
    void textAndBinaryViews();
    void olderLayout_data();
    void olderLayout();
    void alteredRecords_data();
    void alteredRecords();
    void missingEntry();
    void missingKeyPair();
    void missingTypeValue();
    void perServiceDefaultSettings();
    void failures_data();
    void failures();

private:
    // Shared by all the tests, so state left by one would reach the next without the reset in
    // init().
    BackendFixture fixture;
};

void tst_ReadPasswordJob::init()
{
    // QtTest calls init() before each data row as well, so a row starts from a reset fixture even
    // when the row before it returned early from a failed check.
    fixture.reset(QString::fromLatin1(QTest::currentTestFunction()));
}

void tst_ReadPasswordJob::cleanupTestCase()
{
    // failures() also uninstalls the provider, and does so in rows that installed none, so
    // uninstalling has to work when nothing is installed.
    FaultyProvider::uninstall();
}

void tst_ReadPasswordJob::roundTrip_data()
{
    QTest::addColumn<QByteArray>("data");
    // Covers UTF-8 sequences of two, three and four bytes; the last character, U+1F511, is a
    // surrogate pair in a QString.
    QTest::newRow("non-ASCII text") << QStringLiteral("p\u00e4ssw\u00f6rd \u65e5\u672c \U0001F511").toUtf8();
    QTest::newRow("every byte value") << BridgeTestSupport::allByteValues();
    QTest::newRow("empty") << QByteArray();
    // The i / 256 term shifts the pattern from one 256-byte block to the next: byte 0 is 0, byte
    // 256 is 1792 + 1, which is 1 modulo 256. Blocks that were swapped or repeated within a long
    // run would therefore show up in the comparison.
    QByteArray mebibyte(1 << 20, '\0');
    for (int i = 0; i < mebibyte.size(); ++i)
        mebibyte[i] = char(i * 7 + i / 256);
    QTest::newRow("1 MiB") << mebibyte;
}

void tst_ReadPasswordJob::roundTrip()
{
    QFETCH(QByteArray, data);
    QCOMPARE(fixture.write(QStringLiteral("service"), QStringLiteral("key"), data).error, NoError);
    // Starts with other content so that the empty row cannot pass merely because nothing was
    // assigned.
    QByteArray readBack("stale");
    const Outcome outcome = fixture.read(QStringLiteral("service"), QStringLiteral("key"), &readBack);
    QCOMPARE(outcome.finishedCount, 1);
    QCOMPARE(outcome.error, NoError);
    // Stricter than isEmpty(): success must leave the message unset, not set to an empty string.
    QVERIFY(outcome.message.isNull());
    QCOMPARE(readBack, data);
}

void tst_ReadPasswordJob::modeComesFromTheStoredType()
{
    QCOMPARE(fixture.write(QStringLiteral("s"), QStringLiteral("bytes"), "b", JobPrivate::Binary).error,
             NoError);
    QCOMPARE(fixture.write(QStringLiteral("s"), QStringLiteral("text"), "t", JobPrivate::Text).error,
             NoError);
    QCOMPARE(fixture.write(QStringLiteral("s"), QStringLiteral("map"), "m", JobPrivate::Map).error, NoError);

    // One job, read again and again: each run takes the mode that was stored.
    InspectableReadJob job(QStringLiteral("s"));
    job.setSettings(fixture.settings.get());
    // Binary comes first and last, so the job has to switch back from Map as well as away from its
    // initial mode. A mode kept from the previous run would fail at the next entry.
    const struct
    {
        const char *key;
        JobPrivate::Mode mode;
    } entries[] = {{"bytes", JobPrivate::Binary},
                   {"text", JobPrivate::Text},
                   {"map", JobPrivate::Map},
                   {"bytes", JobPrivate::Binary}};
    for (const auto &entry : entries) {
        job.setKey(QString::fromLatin1(entry.key));
        QCOMPARE(run(job).error, NoError);
        QCOMPARE(job.record()->mode, entry.mode);
    }
}

void tst_ReadPasswordJob::textAndBinaryViews()
{
    // Four characters but six bytes in UTF-8, so a view that mixed up characters and bytes would
    // differ. The entry is stored as Binary, yet textData() must still decode it.
    const QString text = QStringLiteral("gr\u00fc\u00df");
    QCOMPARE(fixture.write(QStringLiteral("s"), QStringLiteral("k"), text.toUtf8(), JobPrivate::Binary).error,
             NoError);
    ReadPasswordJob job(QStringLiteral("s"));
    job.setKey(QStringLiteral("k"));
    job.setSettings(fixture.settings.get());
    QCOMPARE(run(job).error, NoError);
    QCOMPARE(job.textData(), text);
    QCOMPARE(job.binaryData(), text.toUtf8());
}

void tst_ReadPasswordJob::olderLayout_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("text") << QByteArray("an older secret");
    // PKCS#1 v1.5 padding takes at least 11 bytes of a block, so a 256-byte RSA block carries at
    // most 256 - 11 = 245 bytes of data.
    QTest::newRow("every byte value, as much as fits") << BridgeTestSupport::allByteValues().left(245);
    QTest::newRow("empty") << QByteArray();
}

void tst_ReadPasswordJob::olderLayout()
{
    QFETCH(QByteArray, data);
    // The key pair comes from a current write; the record is then replaced by an older one.
    QCOMPARE(
        fixture.write(QStringLiteral("service"), QStringLiteral("key"), "current", JobPrivate::Text).error,
        NoError);
    // The alias must be the one the write above used, service and key joined by a slash, or the
    // record would not belong to the key pair that the read finds.
    const QByteArray older = olderLayoutRecord(QStringLiteral("service/key"), data);
    // One block of a 2048-bit RSA key, whatever the length of the data, the empty row included.
    QCOMPARE(older.size(), 256);
    // Only the data value is replaced; the type value stays as the current write left it.
    fixture.settings->setValue(QStringLiteral("key/data"), older);

    QByteArray readBack;
    const Outcome outcome = fixture.read(QStringLiteral("service"), QStringLiteral("key"), &readBack);
    QCOMPARE(outcome.error, NoError);
    QCOMPARE(readBack, data);
}

void tst_ReadPasswordJob::alteredRecords_data()
{
    QTest::addColumn<int>("offset"); // byte to flip; negative counts from the end
    QTest::addColumn<QByteArray>("replacement"); // or the whole stored data, when not null
    QTest::addColumn<QString>("message");

    const QString tooShort = QStringLiteral("Encrypted data is too short");
    const QString data = QStringLiteral("Could not decrypt data: ");
    // Offsets into a current record: 4 bytes of CVDA, 4 bytes of length L, then the wrapped key of
    // L = 256 bytes at 8 to 263, the 12-byte IV at 264 to 275 and the ciphertext from 276. GCM
    // keeps the length, so the 10 bytes of "the secret" end at 285 and the tag follows.
    QTest::newRow("IV") << 264 << QByteArray() << data;
    QTest::newRow("ciphertext") << 276 << QByteArray() << data;
    QTest::newRow("tag") << -1 << QByteArray() << data;
    QTest::newRow("wrapped key") << 100 << QByteArray() << QStringLiteral("Could not decrypt AES key: ");
    // Offset 4 is the high byte of L: flipping its lowest bit turns 0x00000100 (256) into
    // 0x01000100 (16777472), far more than the record holds.
    QTest::newRow("length field too large") << 4 << QByteArray() << tooShort;
    // L is 0 here: 8 header bytes and 28 others make 36. Even then the answer is the length error,
    // not a decryption error.
    QTest::newRow("36 bytes") << 0 << QByteArray("CVDA\0\0\0\0", 8) + QByteArray(28, 'x') << tooShort;
    // The largest L that 32 bits hold. Adding the 8 header bytes in 32-bit arithmetic would wrap
    // round to 7 and seem to fit in 300 bytes, so the length check must not overflow.
    QTest::newRow("L = 4294967295 in 300 bytes")
        << 0 << QByteArray("CVDA\xff\xff\xff\xff", 8) + QByteArray(292, 'x') << tooShort;
    QTest::newRow("not ciphertext, older layout") << 0 << QByteArray("plain text is no RSA block") << data;
    // QByteArray("") is empty but not null, so alteredRecords() takes it as a replacement instead
    // of flipping a byte.
    QTest::newRow("empty, older layout") << 0 << QByteArray("") << data;
}

void tst_ReadPasswordJob::alteredRecords()
{
    QFETCH(int, offset);
    QFETCH(QByteArray, replacement);
    QFETCH(QString, message);

    QCOMPARE(fixture.write(QStringLiteral("s"), QStringLiteral("k"), "the secret", JobPrivate::Text).error,
             NoError);
    InspectableReadJob job(QStringLiteral("s"));
    job.setKey(QStringLiteral("k"));
    job.setSettings(fixture.settings.get());
    QCOMPARE(run(job).error, NoError);
    // A marker: the stored type is Text, so a run that set the mode before decryption had
    // succeeded would overwrite Map and fail the check at the end.
    job.record()->mode = JobPrivate::Map;

    QByteArray record = fixture.storedRecord(QStringLiteral("k"));
    if (!replacement.isNull()) {
        record = replacement;
    } else {
        // A negative offset counts from the end, so -1 gives size - 1, the last byte of the tag.
        const int index = offset < 0 ? record.size() + offset : offset;
        // XOR with 1 changes the byte whatever its value; writing a fixed value could leave it as
        // it was.
        record[index] = char(record.at(index) ^ 0x01);
    }
    fixture.settings->setValue(QStringLiteral("k/data"), record);

    const Outcome outcome = run(job);
    QCOMPARE(outcome.finishedCount, 1);
    QCOMPARE(outcome.error, OtherError);
    QVERIFY2(outcome.message.startsWith(message), qPrintable(outcome.message));
    // A message that ends in a space is a prefix to which the exception's text is appended, so the
    // full message must be longer.
    if (message.endsWith(QLatin1Char(' ')))
        QVERIFY2(outcome.message.size() > message.size(), "the Java exception's text is missing");
    // A failed read leaves what the job held before.
    QCOMPARE(job.binaryData(), QByteArray("the secret"));
    QCOMPARE(job.record()->mode, JobPrivate::Map);
    // JNI forbids most calls while a Java exception is pending, so one left behind by the failed
    // read would break whatever uses JNI next.
    QVERIFY(!BridgeTestSupport::exceptionPending());
}

void tst_ReadPasswordJob::missingEntry()
{
    // A key pair but no stored data: the keystore is not even opened.
    QCOMPARE(fixture.write(QStringLiteral("s"), QStringLiteral("k"), "x").error, NoError);
    // The type value and the key pair remain, which shows that the data value alone decides
    // whether the entry exists.
    fixture.settings->remove(QStringLiteral("k/data"));
    HostPlatform::injectFault(QStringLiteral("KeyStore.load"), Fault::Throw, 0, 1);

    const Outcome outcome = fixture.read(QStringLiteral("s"), QStringLiteral("k"));
    QCOMPARE(outcome.finishedCount, 1);
    QCOMPARE(outcome.error, EntryNotFound);
    QCOMPARE(outcome.message, QStringLiteral("Entry not found"));

    // The injected fault is still waiting: nothing loaded the keystore.
    QCOMPARE(fixture.read(QStringLiteral("s"), QStringLiteral("nothing")).error, EntryNotFound);
    // One byte is enough to make the entry exist. The read now gets as far as the keystore and
    // meets the fault, which proves that the fault was armed during the two reads above.
    fixture.settings->setValue(QStringLiteral("k/data"), QByteArray("x"));
    QCOMPARE(fixture.read(QStringLiteral("s"), QStringLiteral("k")).message,
             QStringLiteral("Could not open keystore"));
}

void tst_ReadPasswordJob::missingKeyPair()
{
    fixture.settings->setValue(QStringLiteral("k/type"), QStringLiteral("Text"));
    // A bare CVDA, 300 bytes without it and an empty value all give the same error, so the private
    // key is fetched before the record is parsed. The last one also shows that an empty value
    // still counts as an entry.
    for (const QByteArray &data : {QByteArray("CVDA"), QByteArray(300, 'x'), QByteArray()}) {
        fixture.settings->setValue(QStringLiteral("k/data"), data);
        const Outcome outcome = fixture.read(QStringLiteral("s"), QStringLiteral("k"));
        QCOMPARE(outcome.error, AccessError);
        QCOMPARE(outcome.message, QStringLiteral("Could not retrieve private key from keystore"));
    }
}

void tst_ReadPasswordJob::missingTypeValue()
{
    QCOMPARE(fixture.write(QStringLiteral("s"), QStringLiteral("k"), "x", JobPrivate::Binary).error, NoError);
    fixture.settings->remove(QStringLiteral("k/type"));
    InspectableReadJob job(QStringLiteral("s"));
    job.setKey(QStringLiteral("k"));
    job.setSettings(fixture.settings.get());
    // Neither the Binary that was written nor the Text that is expected, so the final check can
    // pass only if the run itself sets the mode.
    job.record()->mode = JobPrivate::Map;
    // Has to come before the run. QtTest also fails the test if the message does not appear, so
    // this checks the report as well as silencing it.
    QTest::ignoreMessage(QtCriticalMsg, "Unexpected mode string ''");
    QCOMPARE(run(job).error, NoError);
    QCOMPARE(job.record()->mode, JobPrivate::Text);
    QCOMPARE(job.binaryData(), QByteArray("x"));
}

void tst_ReadPasswordJob::perServiceDefaultSettings()
{
    // Without a settings object, each service has settings of its own.
    const QString service = QStringLiteral("org.example.reader");
    WritePasswordJob write(service);
    write.setKey(QStringLiteral("k"));
    write.setTextData(QStringLiteral("per service"));
    QCOMPARE(run(write).error, NoError);
    // The service serves as the organization name, with no application name, and the entry's key
    // is not prefixed with the service.
    QVERIFY(QSettings(service, QString()).contains(QStringLiteral("k/data")));
    QVERIFY(!fixture.settings->contains(QStringLiteral("k/data")));

    ReadPasswordJob read(service);
    read.setKey(QStringLiteral("k"));
    QCOMPARE(run(read).error, NoError);
    QCOMPARE(read.textData(), QStringLiteral("per service"));

    // The same key in a caller's settings object is another entry.
    QCOMPARE(fixture.read(service, QStringLiteral("k")).error, EntryNotFound);
}

void tst_ReadPasswordJob::failures_data()
{
    QTest::addColumn<bool>("older");
    QTest::addColumn<QString>("hostFault");
    // Fault travels as an int, which needs no metatype declaration; failures() casts it back. Rows
    // without a host fault put 0 here, which is not used.
    QTest::addColumn<int>("hostFaultKind");
    QTest::addColumn<QString>("providerFault");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");

    const int raise = int(Fault::Throw);
    const QString none;
    const QString open = QStringLiteral("Could not open keystore");
    // Both layouts need the private key, so keystore faults must give the same error for either:
    // three faults for two layouts make six rows.
    for (bool older : {false, true}) {
        const char *layout = older ? "older" : "current";
        QTest::addRow("%s: keystore unavailable", layout)
            << older << QStringLiteral("KeyStore.getInstance") << raise << none << int(AccessError) << open;
        QTest::addRow("%s: keystore does not load", layout)
            << older << QStringLiteral("KeyStore.load") << raise << none << int(AccessError) << open;
        QTest::addRow("%s: entry throws", layout)
            << older << QStringLiteral("KeyStore.getEntry") << raise << none << int(AccessError)
            << QStringLiteral("Could not retrieve private key from keystore");
    }
    // The provider faults are named by transformation and method. A cipher that cannot be created
    // and one that cannot be initialised share one message, while a failing doFinal reports the
    // exception's text.
    const QString rsaCipher = QStringLiteral("RSA/ECB/PKCS1Padding");
    const QString aesCipher = QStringLiteral("AES/GCM/NoPadding");
    QTest::newRow("current: no RSA cipher")
        << false << none << 0 << rsaCipher + QStringLiteral(".getInstance") << int(OtherError)
        << QStringLiteral("Could not create RSA decryption cipher");
    QTest::newRow("current: RSA init fails")
        << false << none << 0 << rsaCipher + QStringLiteral(".init") << int(OtherError)
        << QStringLiteral("Could not create RSA decryption cipher");
    QTest::newRow("current: unwrapping fails")
        << false << none << 0 << rsaCipher + QStringLiteral(".doFinal") << int(OtherError)
        << QStringLiteral("Could not decrypt AES key: java.lang.IllegalStateException: injected fault at "
                          "RSA/ECB/PKCS1Padding.doFinal");
    QTest::newRow("current: no AES cipher")
        << false << none << 0 << aesCipher + QStringLiteral(".getInstance") << int(OtherError)
        << QStringLiteral("Could not create AES decryption cipher");
    QTest::newRow("current: AES init fails")
        << false << none << 0 << aesCipher + QStringLiteral(".init") << int(OtherError)
        << QStringLiteral("Could not create AES decryption cipher");
    QTest::newRow("current: decryption fails")
        << false << none << 0 << aesCipher + QStringLiteral(".doFinal") << int(OtherError)
        << QStringLiteral("Could not decrypt data: java.lang.IllegalStateException: injected fault at "
                          "AES/GCM/NoPadding.doFinal");
    QTest::newRow("older: no RSA cipher")
        << true << none << 0 << rsaCipher + QStringLiteral(".getInstance") << int(OtherError)
        << QStringLiteral("Could not create decryption cipher");
    QTest::newRow("older: RSA init fails")
        << true << none << 0 << rsaCipher + QStringLiteral(".init") << int(OtherError)
        << QStringLiteral("Could not create decryption cipher");
    // The message is only a prefix here, recognised in failures() by its trailing space; the rest
    // of the text is not fixed by this row.
    QTest::newRow("older: stream fails") << true << none << 0 << rsaCipher + QStringLiteral(".doFinal")
                                         << int(OtherError) << QStringLiteral("Could not decrypt data: ");
}

void tst_ReadPasswordJob::failures()
{
    QFETCH(bool, older);
    QFETCH(QString, hostFault);
    QFETCH(int, hostFaultKind);
    QFETCH(QString, providerFault);
    QFETCH(int, code);
    QFETCH(QString, message);

    QCOMPARE(fixture.write(QStringLiteral("s"), QStringLiteral("k"), "secret", JobPrivate::Text).error,
             NoError);
    // Done after the write because the older record needs the key pair that the write made.
    if (older)
        fixture.settings->setValue(QStringLiteral("k/data"),
                                   olderLayoutRecord(QStringLiteral("s/k"), "secret"));
    // Taken after the possible replacement, so the comparison below covers the layout under test.
    const QByteArray recordBefore = fixture.storedRecord(QStringLiteral("k"));

    // Faults are set only once the entry is stored, or they would hit the write instead of the
    // read.
    if (!hostFault.isEmpty())
        HostPlatform::injectFault(hostFault, Fault(hostFaultKind));
    if (!providerFault.isEmpty()) {
        FaultyProvider::install();
        FaultyProvider::fail(providerFault);
    }
    QByteArray data("untouched");
    const Outcome outcome = fixture.read(QStringLiteral("s"), QStringLiteral("k"), &data);
    // Both kinds of fault are removed before the first check: a failing check returns from the
    // function at once and would leave them active for later rows.
    FaultyProvider::uninstall();
    HostPlatform::clearFaults();

    QCOMPARE(outcome.finishedCount, 1);
    QCOMPARE(int(outcome.error), code);
    if (message.endsWith(QLatin1Char(' ')))
        QVERIFY2(outcome.message.startsWith(message) && outcome.message.size() > message.size(),
                 qPrintable(outcome.message));
    else
        QCOMPARE(outcome.message, message);
    // The initial content is gone: after a failed read the fixture hands back the job's empty
    // data.
    QVERIFY(data.isEmpty());
    QVERIFY(!BridgeTestSupport::exceptionPending());

    // A read changes nothing: the entry still reads back once the fault is gone.
    QCOMPARE(fixture.storedRecord(QStringLiteral("k")), recordBefore);
    // Uses the same stored record and key pair, so the failure must have damaged neither.
    QCOMPARE(fixture.read(QStringLiteral("s"), QStringLiteral("k"), &data).error, NoError);
    QCOMPARE(data, QByteArray("secret"));
}

QTEST_GUILESS_MAIN(tst_ReadPasswordJob)
#include "tst_readpasswordjob.moc"
