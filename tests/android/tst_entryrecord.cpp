// SPDX-License-Identifier: BSD-3-Clause
#include "entryrecord.h"
#include "keystorealias.h"

#include <QTest>

using namespace Credvault;

namespace {

// Pins down the stored form of an entry and the alias made from a service and a key. A record is
// the magic, a four-byte big-endian length L, the wrapped key of L bytes, a 12-byte IV and the
// encrypted data with its 16-byte tag. This helper builds the first eight bytes, so that the split
// rows can state any length, even one that the data does not bear out.
QByteArray header(quint32 wrappedKeySize, const QByteArray &magic = QByteArrayLiteral("CVDA"))
{
    QByteArray bytes = magic;
    // char() keeps the low eight bits of each shift: 256 becomes 00 00 01 00.
    bytes.append(char(wrappedKeySize >> 24)).append(char(wrappedKeySize >> 16));
    bytes.append(char(wrappedKeySize >> 8)).append(char(wrappedKeySize));
    return bytes;
}

} // namespace

class tst_EntryRecord : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void alias_data();
    void alias();
    void magic();
    void packLayout();
    void split_data();
    void split();
};

void tst_EntryRecord::alias_data()
{
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("alias");
    QTest::newRow("plain") << QStringLiteral("s") << QStringLiteral("k") << QStringLiteral("s/k");
    QTest::newRow("slash in service")
        << QStringLiteral("a/b") << QStringLiteral("c") << QStringLiteral("a/b/c");
    // The same alias as the row above: different pairs of service and key can share one.
    QTest::newRow("slash in key") << QStringLiteral("a") << QStringLiteral("b/c") << QStringLiteral("a/b/c");
    QTest::newRow("empty service") << QString() << QStringLiteral("k") << QStringLiteral("/k");
    QTest::newRow("empty key") << QStringLiteral("s") << QString() << QStringLiteral("s/");
    QTest::newRow("not trimmed") << QStringLiteral(" s ") << QStringLiteral("\u00e9")
                                 << QStringLiteral(" s /\u00e9");
}

void tst_EntryRecord::alias()
{
    QFETCH(QString, service);
    QFETCH(QString, key);
    QFETCH(QString, alias);
    QCOMPARE(makeAlias(service, key), alias);
}

void tst_EntryRecord::magic()
{
    // Stored records carry these bytes. With another value, split() would take existing records
    // for the older layout.
    QCOMPARE(EntryRecord::magic, QByteArray("CVDA"));
}

void tst_EntryRecord::packLayout()
{
    const QByteArray wrappedKey(256, 'k');
    const QByteArray iv(12, 'i');
    const QByteArray encrypted = QByteArray("cipher") + QByteArray(16, 't');
    const QByteArray record = EntryRecord::pack(wrappedKey, iv, encrypted);

    // 36 is 4 for the magic, 4 for the length, 12 for the IV and 16 for the tag; 6 is the length
    // of "cipher".
    QCOMPARE(record.size(), 36 + 256 + 6);
    // The explicit size is needed because the literal holds zero bytes, at which a plain C string
    // would end.
    QCOMPARE(record.left(8), QByteArray("CVDA\x00\x00\x01\x00", 8));
    QCOMPARE(record.mid(8, 256), wrappedKey);
    // The IV starts at 8 + 256 = 264 and the encrypted data at 264 + 12 = 276.
    QCOMPARE(record.mid(264, 12), iv);
    QCOMPARE(record.mid(276), encrypted);

    EntryRecord parts;
    QCOMPARE(EntryRecord::split(record, &parts), EntryRecord::CurrentLayout);
    QCOMPARE(parts.wrappedKey, wrappedKey);
    QCOMPARE(parts.iv, iv);
    QCOMPARE(parts.encryptedData, encrypted);
}

void tst_EntryRecord::split_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<int>("layout");
    QTest::addColumn<QByteArray>("wrappedKey");
    QTest::addColumn<QByteArray>("iv");
    QTest::addColumn<QByteArray>("encryptedData");

    const QByteArray iv(12, 'i');
    const QByteArray tag(16, 't');
    const int older = EntryRecord::OlderLayout;
    const int tooShort = EntryRecord::TooShort;
    const int current = EntryRecord::CurrentLayout;

    // Without the magic, data of any length counts as the older layout, even none at all.
    QTest::newRow("empty data") << QByteArray() << older << QByteArray() << QByteArray() << QByteArray();
    QTest::newRow("no magic") << QByteArray(300, 'x') << older << QByteArray() << QByteArray()
                              << QByteArray();
    QTest::newRow("lower-case magic")
        << header(1, "cvda") + QByteArray(40, 'x') << older << QByteArray() << QByteArray() << QByteArray();
    QTest::newRow("magic alone") << QByteArray("CVDA") << tooShort << QByteArray() << QByteArray()
                                 << QByteArray();
    // 8 + 0 + 12 + 16 = 36 bytes are still too short; a record needs at least 37.
    QTest::newRow("36 bytes, L = 0") << header(0) + iv + tag << tooShort << QByteArray() << QByteArray()
                                     << QByteArray();
    QTest::newRow("37 bytes, L = 1") << header(1) + "w" + iv + tag << current << QByteArray("w") << iv << tag;
    // With no wrapped key the extra byte belongs to the encrypted data, which is then 17 bytes
    // long.
    QTest::newRow("37 bytes, L = 0") << header(0) + iv + tag + "c" << current << QByteArray() << iv
                                     << tag + "c";
    // The 37 bytes reach the minimum, but L = 2 needs 8 + 2 + 12 + 16 = 38.
    QTest::newRow("one byte short of L")
        << header(2) + "w" + iv + tag << tooShort << QByteArray() << QByteArray() << QByteArray();
    // In 32-bit arithmetic 36 + L would wrap round to 35 and seem to fit into 300 bytes.
    QTest::newRow("L = 4294967295 in 300 bytes") << header(0xffffffffu) + QByteArray(292, 'x') << tooShort
                                                 << QByteArray() << QByteArray() << QByteArray();
    // Read as a signed 32-bit number, this length would be negative and pass a plain upper limit.
    QTest::newRow("L = 2^31 in 300 bytes") << header(0x80000000u) + QByteArray(292, 'x') << tooShort
                                           << QByteArray() << QByteArray() << QByteArray();
    QTest::newRow("empty data, 2048-bit key")
        << header(256) + QByteArray(256, 'w') + iv + tag << current << QByteArray(256, 'w') << iv << tag;
}

void tst_EntryRecord::split()
{
    QFETCH(QByteArray, stored);
    QFETCH(int, layout);
    QFETCH(QByteArray, wrappedKey);
    QFETCH(QByteArray, iv);
    QFETCH(QByteArray, encryptedData);

    EntryRecord parts;
    QCOMPARE(int(EntryRecord::split(stored, &parts)), layout);
    // For any layout but the current one the rows expect all three parts to stay empty.
    QCOMPARE(parts.wrappedKey, wrappedKey);
    QCOMPARE(parts.iv, iv);
    QCOMPARE(parts.encryptedData, encryptedData);
}

QTEST_GUILESS_MAIN(tst_EntryRecord)
#include "tst_entryrecord.moc"
