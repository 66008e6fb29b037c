// SPDX-License-Identifier: BSD-3-Clause
//
// Thousands of damaged records through the real read job: whatever the
// settings hold for an entry, the read gives back exactly the entry's data or
// fails with one of the read job's own errors.

#include "backendfixture.h"
#include "entryrecord.h"

#include <QRegularExpression>
#include <QtEndian>

#include <map>
#include <random>

using namespace Credvault;

namespace {

constexpr int headerSize = 8; // magic and wrapped-key length
constexpr int ivSize = 12;
constexpr int tagSize = 16;
constexpr int rsaBlockSize = 256;
constexpr quint64 defaultSeed = 0x43564441u;

quint64 seedFromEnvironment()
{
    bool ok = false;
    const quint64 seed = qEnvironmentVariable("CREDVAULT_MUTATION_SEED").toULongLong(&ok, 0);
    return ok ? seed : defaultSeed;
}

int mutantsPerEntry()
{
    bool ok = false;
    const int count = qEnvironmentVariableIntValue("CREDVAULT_MUTANTS_PER_ENTRY", &ok);
    return ok && count > 0 ? count : 1000;
}

// A record split into its fields by the known layout, for targeted damage. A
// length field that claims more than the record holds counts as all of it.
struct Fields
{
    explicit Fields(const QByteArray &record)
        : wrappedKeySize(int(qMin<qint64>(qFromBigEndian<quint32>(record.constData() + 4), record.size())))
        , wrappedKey(record.mid(headerSize, wrappedKeySize))
        , iv(record.mid(headerSize + wrappedKeySize, ivSize))
        , encrypted(record.mid(headerSize + wrappedKeySize + ivSize))
    { }

    int wrappedKeySize;
    QByteArray wrappedKey;
    QByteArray iv;
    QByteArray encrypted;
};

QByteArray withLength(QByteArray record, quint32 length)
{
    qToBigEndian(length, record.data() + 4);
    return record;
}

// Makes damaged copies of one entry's record. The sibling is a second record
// of the same entry and data (same key pair, other AES key and IV); the
// foreign record belongs to another entry with a key pair of its own.
class Mutator
{
public:
    enum Kind {
        FlipBits,
        FlipBitInField,
        Truncate,
        Extend,
        ChangeLength,
        PartFromSibling,
        PartFromForeign,
        SwapFields,
        InsertOrDelete,
        RandomBytes,
        KindCount
    };

    Mutator(quint64 seed, const QByteArray &record, const QByteArray &sibling, const QByteArray &foreign)
        : random(seed)
        , record(record)
        , sibling(sibling)
        , foreign(foreign)
    { }

    QByteArray next(QList<Kind> *applied)
    {
        QByteArray mutant = record;
        // Most mutants carry one kind of damage, some several on top of each other.
        const int rounds = chance(5) ? 2 + below(2) : 1;
        for (int i = 0; i < rounds; ++i) {
            const Kind kind = Kind(below(KindCount));
            applied->append(kind);
            mutant = mutate(mutant, kind);
        }
        return mutant;
    }

private:
    int below(int bound) { return bound <= 0 ? 0 : int(random() % quint64(bound)); }
    bool chance(int oneIn) { return below(oneIn) == 0; }
    char randomByte() { return char(random() & 0xff); }

    QByteArray randomBytes(int size)
    {
        QByteArray bytes(size, '\0');
        for (char &byte : bytes)
            byte = randomByte();
        return bytes;
    }

    QByteArray flipBitAt(QByteArray bytes, qsizetype offset)
    {
        if (offset >= 0 && offset < bytes.size())
            bytes[offset] = char(bytes.at(offset) ^ (1 << below(8)));
        return bytes;
    }

    QByteArray mutate(const QByteArray &bytes, Kind kind)
    {
        const Fields fields(record);
        const int size = int(bytes.size());
        switch (kind) {
        case FlipBits: {
            QByteArray result = bytes;
            for (int flips = 1 + below(4); flips > 0; --flips)
                result = flipBitAt(result, below(size));
            return result;
        }
        case FlipBitInField: {
            // Offsets into the original layout: magic, length, wrapped key, IV, ciphertext, tag.
            const int ivOffset = headerSize + fields.wrappedKeySize;
            const int tagOffset = int(record.size()) - tagSize;
            const int starts[] = {0, 4, headerSize, ivOffset, ivOffset + ivSize, tagOffset};
            const int ends[] = {4, headerSize, ivOffset, ivOffset + ivSize, tagOffset, int(record.size())};
            const int field = below(6);
            if (starts[field] >= ends[field])
                return flipBitAt(bytes, below(size));
            return flipBitAt(bytes, starts[field] + below(ends[field] - starts[field]));
        }
        case Truncate: {
            if (size == 0)
                return bytes;
            // Half of the cuts land on the layout's boundaries, where off-by-one faults live.
            const int L = fields.wrappedKeySize;
            const int boundaries[] = {0,
                                      3,
                                      4,
                                      7,
                                      8,
                                      35,
                                      36,
                                      37,
                                      headerSize + L,
                                      headerSize + L + ivSize,
                                      L + 35,
                                      L + 36,
                                      size - tagSize,
                                      size - 1};
            const int cut = chance(2) ? boundaries[below(int(std::size(boundaries)))] : below(size);
            return bytes.left(qBound(0, cut, size - 1));
        }
        case Extend:
            return bytes + randomBytes(1 + below(64));
        case ChangeLength: {
            if (size < headerSize)
                return bytes;
            const quint32 L = quint32(fields.wrappedKeySize);
            const quint32 candidates[] = {0u,
                                          1u,
                                          L - 1,
                                          L + 1,
                                          L + 12,
                                          L - 12,
                                          255u,
                                          257u,
                                          0x7fffffffu,
                                          0x80000000u,
                                          0xffffffffu,
                                          quint32(size - 36),
                                          quint32(size - 35),
                                          quint32(random())};
            return withLength(bytes, candidates[below(int(std::size(candidates)))]);
        }
        case PartFromSibling:
        case PartFromForeign: {
            const Fields other(kind == PartFromSibling ? sibling : foreign);
            const Fields mine(bytes.size() >= headerSize ? bytes : record);
            QByteArray wrappedKey = mine.wrappedKey, iv = mine.iv, encrypted = mine.encrypted;
            switch (below(3)) {
            case 0:
                wrappedKey = other.wrappedKey;
                break;
            case 1:
                iv = other.iv;
                break;
            default:
                encrypted = other.encrypted;
                break;
            }
            return bytes.left(headerSize) + wrappedKey + iv + encrypted;
        }
        case SwapFields: {
            // The right bytes in the wrong places.
            const QByteArray head = record.left(headerSize);
            switch (below(3)) {
            case 0:
                return head + fields.iv + fields.wrappedKey + fields.encrypted;
            case 1:
                return head + fields.wrappedKey + fields.encrypted.right(tagSize) + fields.iv
                    + fields.encrypted.chopped(tagSize);
            default:
                return head + fields.encrypted + fields.iv + fields.wrappedKey;
            }
        }
        case InsertOrDelete: {
            QByteArray result = bytes;
            const int offset = below(size + 1);
            if (chance(2) && size > 0)
                result.remove(qMin(offset, size - 1), 1 + below(3));
            else
                result.insert(offset, randomBytes(1 + below(3)));
            return result;
        }
        case RandomBytes:
            // Without the magic these are read as the older layout: longer than one RSA
            // block, so that no random bytes can pass for an older record by chance.
            if (chance(2))
                return EntryRecord::magic + randomBytes(below(600));
            return QByteArrayLiteral("X") + randomBytes(rsaBlockSize + below(300));
        case KindCount:
            break;
        }
        return bytes;
    }

    std::mt19937_64 random;
    const QByteArray record;
    const QByteArray sibling;
    const QByteArray foreign;
};

const char *kindName(Mutator::Kind kind)
{
    static const char *const names[] = {"bit flips",
                                        "bit flip in a field",
                                        "truncation",
                                        "extension",
                                        "length field",
                                        "part of a sibling record",
                                        "part of a foreign record",
                                        "swapped fields",
                                        "insertion or deletion",
                                        "random bytes"};
    return names[kind];
}

// The read job's own failures for a record it cannot open. "%1" is the Java
// exception's text, which must not be empty.
bool isReadFailure(const Outcome &outcome)
{
    static const QRegularExpression messages(
        QStringLiteral(
            "^(Encrypted data is too short|Could not create RSA decryption cipher|Could not create AES "
            "decryption cipher"
            "|Could not create decryption cipher|Could not decrypt AES key: .+|Could not decrypt data: .+)$"),
        QRegularExpression::DotMatchesEverythingOption);
    return outcome.error == OtherError && messages.match(outcome.message).hasMatch();
}

} // namespace

class tst_RecordMutation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void mutatedRecords_data();
    void mutatedRecords();

private:
    BackendFixture fixture;
    quint64 seed = 0;
    int mutantsRead = 0;
    std::map<QString, int> outcomes;
};

void tst_RecordMutation::initTestCase()
{
    seed = seedFromEnvironment();
    qInfo("mutation seed: 0x%llx (set CREDVAULT_MUTATION_SEED to change it)", seed);
    fixture.reset(QStringLiteral("mutation"));
    QCOMPARE(
        fixture.write(QStringLiteral("mutation"), QStringLiteral("foreign"), "another entry's data").error,
        NoError);
}

void tst_RecordMutation::cleanupTestCase()
{
    qInfo("%d mutants read; outcomes:", mutantsRead);
    for (const auto &[outcome, count] : outcomes)
        qInfo("  %6d  %s", count, qPrintable(outcome));
}

void tst_RecordMutation::mutatedRecords_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("1 byte") << QByteArray("x");
    QTest::newRow("15 bytes") << QByteArray("fifteen bytes..");
    QTest::newRow("16 bytes") << QByteArray("sixteen bytes...");
    QTest::newRow("300 bytes") << QByteArray(300, '\xa5');
    QByteArray large(5000, '\0');
    for (int i = 0; i < large.size(); ++i)
        large[i] = char(i * 31 + 7);
    QTest::newRow("5000 bytes") << large;
}

void tst_RecordMutation::mutatedRecords()
{
    QFETCH(QByteArray, data);
    const QString service = QStringLiteral("mutation");
    const QString key = QString::fromLatin1(QTest::currentDataTag());
    const QString dataKey = key + QStringLiteral("/data");

    QCOMPARE(fixture.write(service, key, data).error, NoError);
    const QByteArray sibling = fixture.storedRecord(key);
    QCOMPARE(fixture.write(service, key, data).error, NoError);
    const QByteArray record = fixture.storedRecord(key);
    const QByteArray foreign = fixture.storedRecord(QStringLiteral("foreign"));
    QCOMPARE(record.size(), 292 + data.size());
    QVERIFY(record != sibling);

    Mutator mutator(seed ^ qHash(key), record, sibling, foreign);
    const int count = mutantsPerEntry();
    for (int i = 0; i < count; ++i) {
        QList<Mutator::Kind> kinds;
        const QByteArray mutant = mutator.next(&kinds);
        fixture.settings->setValue(dataKey, mutant);

        QByteArray readBack;
        const Outcome outcome = fixture.read(service, key, &readBack);
        ++mutantsRead;

        const auto failure = [&](const QString &what) {
            QStringList kindNames;
            for (Mutator::Kind kind : std::as_const(kinds))
                kindNames.append(QLatin1String(kindName(kind)));
            return QStringLiteral("mutant %1 (%2), %3 bytes, %4: %5")
                .arg(i)
                .arg(kindNames.join(QStringLiteral(", ")))
                .arg(mutant.size())
                .arg(what, QString::fromLatin1(mutant.toHex()))
                .toLocal8Bit();
        };
        if (outcome.finishedCount != 1)
            QFAIL(failure(QStringLiteral("finished %1 times").arg(outcome.finishedCount)).constData());
        if (outcome.error == NoError) {
            if (readBack == data && (mutant == record || mutant == sibling)) {
                // A mutation that undid itself, or gave the sibling back.
                ++outcomes[QStringLiteral("read back unchanged")];
                continue;
            }
            // The older layout has no integrity check: a few bytes without the
            // magic are one RSA block, which a wrong key unpads now and then
            // (about once in 10^5). Few mutants are like that: cuts into the
            // magic, or a short cut with more damage on top.
            if (!mutant.startsWith(EntryRecord::magic) && mutant.size() <= rsaBlockSize) {
                qInfo("%s",
                      failure(QStringLiteral("read as the older layout, %1 bytes").arg(readBack.size()))
                          .constData());
                ++outcomes[QStringLiteral("older layout, unpadded by chance")];
                continue;
            }
            QFAIL(
                failure(QStringLiteral("read back %1 bytes of other data").arg(readBack.size())).constData());
        }
        if (!isReadFailure(outcome) || !readBack.isEmpty() || BridgeTestSupport::exceptionPending()) {
            QFAIL(failure(QStringLiteral("error %1 \"%2\", %3 bytes of data")
                              .arg(int(outcome.error))
                              .arg(outcome.message)
                              .arg(readBack.size()))
                      .constData());
        }
        ++outcomes[outcome.message];
    }

    // The entry itself is unharmed by all the failed reads.
    fixture.settings->setValue(dataKey, record);
    QByteArray readBack;
    QCOMPARE(fixture.read(service, key, &readBack).error, NoError);
    QCOMPARE(readBack, data);
}

QTEST_GUILESS_MAIN(tst_RecordMutation)
#include "tst_recordmutation.moc"
