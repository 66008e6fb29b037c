// SPDX-License-Identifier: BSD-3-Clause
#include "credentialstore.h"
#include "credvault.h"
#include "entrycredentials.h"
#include "entryvalue.h"
#include "jobrunner.h"
#include "targetname.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTest>

#include <windows.h>
// After windows.h, whose types it uses.
#include <wincred.h>

using namespace Credvault;

// The jobs against the Credential Manager: Wine's, in the tests' own prefix.
// Nothing here relies on what Wine allows and Windows does not: every blob
// that the library stores is checked against Windows' limit.
class tst_WindowsCredentialJobs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs these slots in the order of declaration, initTestCase() before the rest, and
    // calls a test's _data() function first to fill the rows that the test then runs over. The
    // tests share one store and not each of them clears it, so each uses service names of its own.
    void initTestCase();
    void roundTrip_data();
    void roundTrip();
    void readMissingEntry();
    void deleteThenRead();
    void entriesKeptApart_data();
    void entriesKeptApart();
    void wildcardInServiceName();
    void invalidNamesRefused_data();
    void invalidNamesRefused();
    void tooLargeRefused();
    void foreignCredentials_data();
    void foreignCredentials();
    void rewriteLeavesNoParts_data();
    void rewriteLeavesNoParts();
    void leftoversOfAKilledWriteAreRemoved_data();
    void leftoversOfAKilledWriteAreRemoved();
    void systemErrors_data();
    void systemErrors();
    void secondProcessReadsWhatWasWritten();
    void concurrentWritesOfOneEntry();
    void killedWriterLeavesOldOrNew();
    void jobDeletedWhileItsChangeIsMade();
    void jobCancelledWhileItsChangeIsMade_data();
    void jobCancelledWhileItsChangeIsMade();

private:
    /// The credentials whose target names begin with @p prefix, of any program.
    static QList<StoredCredential> credentialsBelow(const QString &prefix);
    // Stores a credential through CredentialStore directly, without a job. The tests use it to
    // build states that the jobs would not leave by themselves, such as another program's
    // credential or a head with pending parts.
    static bool writeRaw(const QString &target, const QString &userName, const QString &comment,
                         const QByteArray &blob);
    static void removeTornWineCredentials();
    // Starts entrywriter without waiting for it, so that two can run at once. The process has no
    // parent: the caller owns it.
    static QProcess *startWriter(const QString &service, const QString &key, int size, int seed, int count);
};

void tst_WindowsCredentialJobs::initTestCase()
{
    // An unset variable, or one that is not a number, counts as 0, so the jobs run without
    // background execution unless it is asked for. This holds for the whole run, except where
    // jobCancelledWhileItsChangeIsMade() sets the mode itself.
    setBackgroundExecution(qEnvironmentVariableIntValue("CREDVAULT_TEST_BACKGROUND") != 0);
    // A failure in initTestCase() makes Qt Test skip all the other tests, so a system without a
    // usable store gives one failure here instead of one for each test.
    QVERIFY(isAvailable());
    // An earlier run's, should it have been stopped in the middle.
    removeTornWineCredentials();
}

// The rows sit around the points where the way of storing changes. With blobs of 2560 bytes, a
// value of 2560 fits in the head alone, 2561 needs two parts, and 2560 * 2 + 7 = 5127 needs three,
// the last of them of odd length.
void tst_WindowsCredentialJobs::roundTrip_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("binary");

    QByteArray allBytes;
    for (int value = 0; value < 256; ++value)
        allBytes.append(char(value));
    const qsizetype blob = CredentialStore::maximumBlobSize;
    // The three escaped bytes are one character in UTF-8, so the length in bytes differs from that
    // in characters and a wrong conversion would show.
    QTest::newRow("text") << QByteArrayLiteral("correct horse \xe2\x9c\x93 battery") << false;
    // QByteArrayLiteral takes its length from the array, so all 12 bytes are kept. A QByteArray
    // made from a plain char pointer would end at the NUL and test only "before".
    QTest::newRow("text with a NUL character") << QByteArrayLiteral("before\0after") << false;
    QTest::newRow("every byte value") << allBytes << true;
    // An empty value is still an entry: reading it has to give NoError and no bytes, not
    // EntryNotFound. Both modes are tried, since the mode is stored along with the value.
    QTest::newRow("empty binary") << QByteArray("") << true;
    QTest::newRow("empty text") << QByteArray("") << false;
    // The names that the system returns after a blob of odd length lie at odd addresses.
    QTest::newRow("odd length") << entryValue(3, 1) << true;
    QTest::newRow("one blob, full") << entryValue(int(blob), 2) << true;
    QTest::newRow("one byte more than a blob") << entryValue(int(blob) + 1, 3) << true;
    QTest::newRow("two blobs and a bit, odd") << entryValue(int(blob) * 2 + 7, 4) << true;
    QTest::newRow("64 KiB text") << QByteArray(64 * 1024, 'x') << false;
    QTest::newRow("the maximum") << entryValue(int(EntryCredentials::maximumValueSize), 5) << true;
}

// Writes a value, reads it back through the jobs and then looks at the credentials beneath. The
// entry is not removed, so the service gains one key with each row, and the list job has to find
// the current key among those of the earlier rows.
void tst_WindowsCredentialJobs::roundTrip()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, binary);
    const QString service = QStringLiteral("roundtrip");
    const QString key = QString::fromLatin1(QTest::currentDataTag());

    QCOMPARE(JobRunner::write(service, key, data, binary)->error(), NoError);
    const auto read = JobRunner::read(service, key);
    QCOMPARE(read->error(), NoError);
    QVERIFY(read->binaryData() == data);
    if (!binary)
        QCOMPARE(read->textData(), QString::fromUtf8(data));

    // Every credential within what Windows stores.
    const QList<StoredCredential> stored = credentialsBelow(TargetName::head(service, key));
    // Without this check the loop below would pass on an empty list, having compared nothing.
    QVERIFY(!stored.isEmpty());
    for (const StoredCredential &credential : stored)
        QVERIFY2(credential.blob.size() <= CredentialStore::maximumBlobSize, qPrintable(credential.target));
    // Listed among the service's entries, each once (the list reads names after odd blobs).
    QCOMPARE(JobRunner::list(service)->keys().count(key), 1);
    // Contains answers through two fields: error tells whether the question could be asked,
    // contains is the answer.
    const auto presence = JobRunner::run(JobRunner::Operation::Contains, service, key);
    QCOMPARE(presence.error, NoError);
    QCOMPARE(presence.contains, true);
}

void tst_WindowsCredentialJobs::readMissingEntry()
{
    const auto read = JobRunner::read(QStringLiteral("nothing"), QStringLiteral("stored"));
    QCOMPARE(read->error(), EntryNotFound);
    QVERIFY(!read->errorString().isEmpty());
}

// Runs once with a value that fits in the head and once with 10000 bytes, which take four parts of
// at most 2560. The look at the raw store at the end of each round matters for the second: a
// delete that removed only the head would pass the read and still leave the parts.
void tst_WindowsCredentialJobs::deleteThenRead()
{
    const QString service = QStringLiteral("delete");
    const QString key = QStringLiteral("then read");
    for (const QByteArray &value : {QByteArray("secret"), entryValue(10000, 7)}) {
        QCOMPARE(JobRunner::write(service, key, value, true)->error(), NoError);
        QCOMPARE(JobRunner::remove(service, key)->error(), NoError);
        QCOMPARE(JobRunner::read(service, key)->error(), EntryNotFound);
        // A missing entry is an error for a read but an ordinary answer here: NoError, with
        // contains false.
        const auto presence = JobRunner::run(JobRunner::Operation::Contains, service, key);
        QCOMPARE(presence.error, NoError);
        QCOMPARE(presence.contains, false);
        QVERIFY(credentialsBelow(TargetName::head(service, key)).isEmpty());
    }
    // Deleting what is not there succeeds.
    QCOMPARE(JobRunner::remove(service, key)->error(), NoError);
}

// Each row is a pair of names that would meet in one target name if some step of building it were
// left out. The test is the same for all of them, so a new way for names to collide needs only a
// new row.
void tst_WindowsCredentialJobs::entriesKeptApart_data()
{
    QTest::addColumn<QString>("firstService");
    QTest::addColumn<QString>("firstKey");
    QTest::addColumn<QString>("secondService");
    QTest::addColumn<QString>("secondKey");

    // The store compares target names without case.
    QTest::newRow("key case") << "case"
                              << "Token"
                              << "case"
                              << "token";
    QTest::newRow("service case") << "Case"
                                  << "token"
                                  << "case"
                                  << "token";
    QTest::newRow("non-ASCII case") << "case" << QStringLiteral("\u00c9t\u00e9") << "case"
                                    << QStringLiteral("\u00e9t\u00e9");
    // Joined by a slash, both pairs would read "a/b/c", so a slash within a name must not look
    // like the one between service and key.
    QTest::newRow("slash in service or key") << "a/b"
                                             << "c"
                                             << "a"
                                             << "b/c";
    // 0x41 is the code of "A". If a percent sign in a key were stored as it is, the first key
    // would look like the escaped form of the second, and decoding would turn both into "A".
    QTest::newRow("escape spelled out") << "escape"
                                        << "%41"
                                        << "escape"
                                        << "A";
    QTest::newRow("same key, two services") << "first"
                                            << "token"
                                            << "second"
                                            << "token";
    QTest::newRow("wildcard and a name it would match") << "star*"
                                                        << "key"
                                                        << "starry"
                                                        << "key";
}

// Both entries are written before either is read, so if the names shared a target the second write
// would replace "first" or fail. Removing the first entry and reading the second again then shows
// that a delete does not reach its neighbour either.
void tst_WindowsCredentialJobs::entriesKeptApart()
{
    QFETCH(QString, firstService);
    QFETCH(QString, firstKey);
    QFETCH(QString, secondService);
    QFETCH(QString, secondKey);

    QCOMPARE(JobRunner::write(firstService, firstKey, "first", false)->error(), NoError);
    QCOMPARE(JobRunner::write(secondService, secondKey, "second", false)->error(), NoError);
    QCOMPARE(JobRunner::read(firstService, firstKey)->textData(), QStringLiteral("first"));
    QCOMPARE(JobRunner::read(secondService, secondKey)->textData(), QStringLiteral("second"));
    // With one service for both, the list would rightly hold two keys, so it is compared only when
    // the services differ. For "Case" and "case" it shows that the list tells services apart by
    // case, though the store's own filter does not.
    if (firstService != secondService)
        QCOMPARE(JobRunner::list(firstService)->keys(), QStringList {firstKey});

    QCOMPARE(JobRunner::remove(firstService, firstKey)->error(), NoError);
    QCOMPARE(JobRunner::read(firstService, firstKey)->error(), EntryNotFound);
    QCOMPARE(JobRunner::read(secondService, secondKey)->textData(), QStringLiteral("second"));
    QCOMPARE(JobRunner::remove(secondService, secondKey)->error(), NoError);
}

// Covers the two jobs that work on a whole service, list and delete-all. The second is the more
// dangerous one: too wide a match there would destroy the entries of another service.
void tst_WindowsCredentialJobs::wildcardInServiceName()
{
    // CredEnumerateW's filter takes "*" as a wildcard: "a*" must not reach "ab".
    const QString wild = QStringLiteral("a*");
    const QString other = QStringLiteral("ab");
    QCOMPARE(JobRunner::write(wild, QStringLiteral("one"), "1", false)->error(), NoError);
    // 6000 bytes take three parts, so the other service has part credentials as well as a head.
    // The value is compared after the delete-all, which would show the loss of even one part.
    QCOMPARE(JobRunner::write(other, QStringLiteral("two"), entryValue(6000, 8), true)->error(), NoError);
    QCOMPARE(JobRunner::list(wild)->keys(), QStringList {QStringLiteral("one")});

    const auto removed = JobRunner::removeAll(wild);
    QCOMPARE(removed->error(), NoError);
    QCOMPARE(removed->keys(), QStringList {QStringLiteral("one")});
    QCOMPARE(JobRunner::read(other, QStringLiteral("two"))->binaryData(), entryValue(6000, 8));
    QCOMPARE(JobRunner::list(other)->keys(), QStringList {QStringLiteral("two")});

    const auto removedOther = JobRunner::removeAll(other);
    QCOMPARE(removedOther->keys(), QStringList {QStringLiteral("two")});
    // Written out by hand instead of through TargetName, so this line also fixes the form that
    // target names begin with. It must change if that form does.
    QVERIFY(credentialsBelow(QStringLiteral("credvault/ab/")).isEmpty());
}

// Names that cannot be stored without loss. A NUL would end the target name early, and a lone
// surrogate has no UTF-8 form. The long key comes to 6000 * 6 = 36000 characters, while a generic
// credential's target name may have 32767.
void tst_WindowsCredentialJobs::invalidNamesRefused_data()
{
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("key");

    const QChar loneHigh(char16_t(0xd800));
    // The explicit length of 3 keeps the NUL and the "b"; without it the string would end after
    // "a" and be a valid name.
    QTest::newRow("NUL in the service name") << QString::fromUtf16(u"a\0b", 3) << "key";
    QTest::newRow("NUL in the key") << "service" << QString::fromUtf16(u"a\0b", 3);
    QTest::newRow("lone surrogate in the service name") << QString(loneHigh) << "key";
    QTest::newRow("lone surrogate in the key") << "service" << QStringLiteral("k") + loneHigh;
    // 6 characters of target name for each: past the Credential Manager's limit.
    QTest::newRow("key too long") << "service" << QString(6000, QChar(0xe9));
}

// Each operation has to refuse the name with OtherError. That differs from what a valid but
// missing name gives, which is EntryNotFound for a read and NoError for Contains and a delete, so
// a caller can tell a bad name from an absent entry.
void tst_WindowsCredentialJobs::invalidNamesRefused()
{
    QFETCH(QString, service);
    QFETCH(QString, key);

    const auto written = JobRunner::write(service, key, "secret", false);
    QCOMPARE(written->error(), OtherError);
    QVERIFY(!written->errorString().isEmpty());
    QCOMPARE(JobRunner::read(service, key)->error(), OtherError);
    QCOMPARE(JobRunner::run(JobRunner::Operation::Contains, service, key).error, OtherError);
    QCOMPARE(JobRunner::remove(service, key)->error(), OtherError);
    // Nothing stored under a name that another would decode to.
    QVERIFY(credentialsBelow(QStringLiteral("credvault/service/")).isEmpty());
}

// Writes a small value first, so that the refusal of one byte too many can be seen to leave the
// old value in place. The row "the maximum" of roundTrip() is the other side of this limit.
void tst_WindowsCredentialJobs::tooLargeRefused()
{
    const QString service = QStringLiteral("large");
    const QString key = QStringLiteral("value");
    QCOMPARE(JobRunner::write(service, key, "small", false)->error(), NoError);
    const auto written =
        JobRunner::write(service, key, QByteArray(EntryCredentials::maximumValueSize + 1, 'x'), true);
    QCOMPARE(written->error(), OtherError);
    // The message has to give the limit in plain digits, without group separators, or this search
    // does not find it.
    QVERIFY(written->errorString().contains(QString::number(EntryCredentials::maximumValueSize)));
    QCOMPARE(JobRunner::read(service, key)->textData(), QStringLiteral("small"));
    QCOMPARE(JobRunner::remove(service, key)->error(), NoError);
}

void tst_WindowsCredentialJobs::foreignCredentials_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("userName");
    QTest::addColumn<QString>("comment");

    // The very target that the job for this service and key would use, so the credential stands
    // exactly where an entry of ours would go. The first three rows differ from ours in the user
    // name or the comment, the last in the spelling of the target alone.
    const QString head = TargetName::head(QStringLiteral("foreign"), QStringLiteral("key"));
    QTest::newRow("another user name") << head << "someone"
                                       << "credvault:1;mode=Text";
    QTest::newRow("another comment") << head << "Credvault"
                                     << "saved by another program";
    QTest::newRow("no comment") << head << "Credvault"
                                << "";
    // The same credential for the store, spelled otherwise.
    QTest::newRow("the target in capitals") << head.toUpper() << "Credvault"
                                            << "credvault:1;mode=Text";
}

// Another program's credential occupies our target. Reads, Contains and lists treat it as absent,
// while a write or a delete of that key fails instead of replacing or removing it. The credential
// is compared field by field at the end.
void tst_WindowsCredentialJobs::foreignCredentials()
{
    QFETCH(QString, target);
    QFETCH(QString, userName);
    QFETCH(QString, comment);
    const QString service = QStringLiteral("foreign");
    const QString key = QStringLiteral("key");
    const QByteArray theirs("another program's secret");
    QVERIFY(writeRaw(target, userName, comment, theirs));
    // An entry of our own in the same service gives the list and the delete-all something to find,
    // so that they are seen to skip the foreign credential and not merely to come back empty.
    QCOMPARE(JobRunner::write(service, QStringLiteral("ours"), "ours", false)->error(), NoError);

    const auto read = JobRunner::read(service, key);
    QCOMPARE(read->error(), EntryNotFound);
    const auto presence = JobRunner::run(JobRunner::Operation::Contains, service, key);
    QCOMPARE(presence.error, NoError);
    QCOMPARE(presence.contains, false);
    const auto written = JobRunner::write(service, key, "ours", false);
    QCOMPARE(written->error(), OtherError);
    QVERIFY(written->errorString().contains(TargetName::head(service, key)));
    // 9000 bytes would take four parts. The refusal must leave none of them behind, which the
    // count of one credential below confirms.
    QCOMPARE(JobRunner::write(service, key, entryValue(9000, 9), true)->error(), OtherError);
    // Deleting a missing entry succeeds, but here something is there that is not ours, and
    // reporting success would be misleading. The delete-all below passes over the same credential
    // without an error.
    QCOMPARE(JobRunner::remove(service, key)->error(), OtherError);
    QCOMPARE(JobRunner::list(service)->keys(), QStringList {QStringLiteral("ours")});
    const auto removed = JobRunner::removeAll(service);
    QCOMPARE(removed->error(), NoError);
    QCOMPARE(removed->keys(), QStringList {QStringLiteral("ours")});

    // Left as it was, and nothing of ours below it.
    const QList<StoredCredential> left = credentialsBelow(TargetName::head(service, QString()));
    QCOMPARE(left.size(), 1);
    QCOMPARE(left.first().blob, theirs);
    QCOMPARE(left.first().userName, userName);
    QCOMPARE(left.first().comment, comment);
    // Deleted by the system call, since the jobs refuse to touch it. The next row puts its own
    // credential at the same target, in the store's comparison without case, and expects to find
    // only that one.
    QVERIFY(
        CredDeleteW(reinterpret_cast<const wchar_t *>(left.first().target.utf16()), CRED_TYPE_GENERIC, 0));
}

// With blobs of 2560 bytes the rows leave these numbers of credentials after each write, head
// included: 1, 4, 1 for the first, 3, 7, 3 for the second and 5, 1, 3 for the third. They cover
// growing, shrinking and an empty value between two large ones.
void tst_WindowsCredentialJobs::rewriteLeavesNoParts_data()
{
    QTest::addColumn<QList<int>>("sizes");
    const int blob = int(CredentialStore::maximumBlobSize);
    QTest::newRow("small, large, small") << QList<int> {10, blob * 3, 10};
    QTest::newRow("large, larger, smaller") << QList<int> {blob * 2, blob * 5 + 1, blob + 1};
    QTest::newRow("large, small, large") << QList<int> {blob * 4, 0, blob * 2};
}

void tst_WindowsCredentialJobs::rewriteLeavesNoParts()
{
    QFETCH(QList<int>, sizes);
    const QString service = QStringLiteral("rewrite");
    const QString key = QString::fromLatin1(QTest::currentDataTag());
    int seed = 10;
    for (const int size : std::as_const(sizes)) {
        // The seed rises with each write, so a read that returned bytes of an earlier value would
        // not compare equal, even where the sizes are the same.
        const QByteArray value = entryValue(size, ++seed);
        QCOMPARE(JobRunner::write(service, key, value, true)->error(), NoError);
        QCOMPARE(JobRunner::read(service, key)->binaryData(), value);
        // The head, and the parts of this value only.
        const qsizetype parts = size > CredentialStore::maximumBlobSize
            ? (size + CredentialStore::maximumBlobSize - 1) / CredentialStore::maximumBlobSize
            : 0;
        // A value of up to one blob lies in the head and has no parts. Above that the division
        // rounds up: 2561 bytes give (2561 + 2559) / 2560 = 2 parts, and with the head 3
        // credentials. Parts left from the value before would make the count too high.
        QCOMPARE(credentialsBelow(TargetName::head(service, key)).size(), 1 + parts);
    }
    QCOMPARE(JobRunner::remove(service, key)->error(), NoError);
    QVERIFY(credentialsBelow(TargetName::head(service, key)).isEmpty());
}

// Combines both states that a killed write can leave with each kind of change that may follow,
// eight rows in all.
void tst_WindowsCredentialJobs::leftoversOfAKilledWriteAreRemoved_data()
{
    QTest::addColumn<bool>("hadValue");
    QTest::addColumn<QString>("then");
    for (const bool hadValue : {true, false}) {
        const char *before = hadValue ? "over a value" : "of a new entry";
        for (const char *then : {"small write", "large write", "delete", "delete-all"})
            QTest::addRow("%s, then a %s", before, then) << hadValue << QString::fromLatin1(then);
    }
}

void tst_WindowsCredentialJobs::leftoversOfAKilledWriteAreRemoved()
{
    // What a write of parts that was killed after storing some leaves: the
    // head names them as pending (in place of a new entry, a head that holds
    // no value). The old value, or none, is what a read finds; a later
    // change removes them.
    QFETCH(bool, hadValue);
    QFETCH(QString, then);
    const QString service = QStringLiteral("leftovers");
    const QString key = QStringLiteral("entry");
    const QString head = TargetName::head(service, key);
    // The parts' target names are built from this number, and the head's comment gives the same
    // number as 16 hexadecimal digits in the string below. The two must agree, or the head would
    // name other parts than those stored here.
    const quint64 generation = 0x1234;
    const QString pending = QStringLiteral(";pending=0000000000001234");
    if (hadValue)
        QVERIFY(writeRaw(head, QStringLiteral("Credvault"), QStringLiteral("credvault:1;mode=Text") + pending,
                         "old"));
    else
        QVERIFY(
            writeRaw(head, QStringLiteral("Credvault"), QStringLiteral("credvault:1;absent") + pending, {}));
    // Three full blobs, stored under the head's name. They are never to be read as a value; they
    // only have to be gone in the end.
    for (int index = 0; index < 3; ++index)
        QVERIFY(writeRaw(TargetName::part(head, generation, index), QStringLiteral("Credvault"),
                         QStringLiteral("credvault:1;part"), entryValue(2560, index)));
    // A head that is marked absent has to look like no entry to a read and to a list, although its
    // credential exists.
    const auto read = JobRunner::read(service, key);
    QCOMPARE(read->error(), hadValue ? NoError : EntryNotFound);
    QCOMPARE(read->textData(), hadValue ? QStringLiteral("old") : QString());
    QCOMPARE(JobRunner::list(service)->keys(), hadValue ? QStringList {key} : QStringList());

    if (then.endsWith(QLatin1String("write"))) {
        const QByteArray value = entryValue(then.startsWith(QLatin1String("large")) ? 6000 : 100, 12);
        QCOMPARE(JobRunner::write(service, key, value, true)->error(), NoError);
        QCOMPARE(JobRunner::read(service, key)->binaryData(), value);
        // 6000 bytes make three parts and a head, 100 bytes a head alone, so 4 or 1 credentials
        // are expected. Had the three leftover parts stayed, the count would be 7 or 4.
        QCOMPARE(credentialsBelow(head).size(), 1 + (value.size() > 2560 ? 3 : 0));
        QCOMPARE(JobRunner::remove(service, key)->error(), NoError);
    } else if (then == QLatin1String("delete")) {
        QCOMPARE(JobRunner::remove(service, key)->error(), NoError);
    } else {
        // With no old value there is no key to report, yet the parts and the absent head must be
        // removed all the same, as the last check requires.
        QCOMPARE(JobRunner::removeAll(service)->keys(), hadValue ? QStringList {key} : QStringList());
    }
    QVERIFY(credentialsBelow(head).isEmpty());
}

void tst_WindowsCredentialJobs::systemErrors_data()
{
    QTest::addColumn<quint32>("systemError");
    QTest::addColumn<Credvault::Error>("error");
    QTest::newRow("not found") << quint32(ERROR_NOT_FOUND) << EntryNotFound;
    QTest::newRow("no credential store for the logon session")
        << quint32(ERROR_NO_SUCH_LOGON_SESSION) << AccessError;
    QTest::newRow("access denied") << quint32(ERROR_ACCESS_DENIED) << OtherError;
    QTest::newRow("invalid parameter") << quint32(ERROR_INVALID_PARAMETER) << OtherError;
}

// Calls only the function that turns a system error into a result, with no access to the store.
// The template's %1 is where the system's message goes.
void tst_WindowsCredentialJobs::systemErrors()
{
    // Wine's store fails in none of these ways on demand: the mapping, with
    // the system's own message.
    QFETCH(quint32, systemError);
    QFETCH(Credvault::Error, error);
    const JobTypes::Result result =
        CredentialStore::failure(systemError, "Could not read the credential: %1");
    QCOMPARE(result.error, error);
    // EntryNotFound is checked by its code alone; for the other errors the text has to hold the
    // system's message as well.
    if (error != EntryNotFound) {
        wchar_t buffer[512];
        // FORMAT_MESSAGE_IGNORE_INSERTS is needed because no arguments are passed for placeholders
        // that a system message may contain. System messages end in a line break, which trimmed()
        // takes off before the comparison.
        const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                            nullptr, systemError, 0, buffer, 512, nullptr);
        QVERIFY(length > 0);
        QCOMPARE(result.message,
                 QStringLiteral("Could not read the credential: ")
                     + QString::fromWCharArray(buffer, int(length)).trimmed());
    }
}

void tst_WindowsCredentialJobs::secondProcessReadsWhatWasWritten()
{
    // What another process wrote, small and in parts, and what it sees of ours.
    const QString service = QStringLiteral("second process");
    // 100 bytes fit in the head; 100000 bytes need 40 parts.
    for (const int size : {100, 100000}) {
        const QString key = QString::number(size);
        std::unique_ptr<QProcess> writer(startWriter(service, key, size, 20, 1));
        QVERIFY(writer->waitForFinished(JobRunner::finishLimitMilliseconds));
        QVERIFY2(writer->exitCode() == 0, writer->readAllStandardError().constData());
        // entryValue() depends on nothing but size and seed, so this process can compute what the
        // other one wrote without any data passing between them.
        QCOMPARE(JobRunner::read(service, key)->binaryData(), entryValue(size, 20));
    }
    // Compares the order of the keys too: "100" before "100000".
    QCOMPARE(JobRunner::removeAll(service)->keys(),
             (QStringList {QStringLiteral("100"), QStringLiteral("100000")}));
}

void tst_WindowsCredentialJobs::concurrentWritesOfOneEntry()
{
    // Two processes write one entry at once, values in parts of different
    // sizes: each write succeeds, and the entry is then one of them, whole.
    const QString service = QStringLiteral("race");
    const QString key = QStringLiteral("entry");
    // 50000 bytes make 20 parts and 7000 bytes make 3, so a mixture of the two writes would show
    // in the size, the bytes or the number of credentials.
    const int sizes[2] = {50000, 7000};
    for (int round = 0; round < 4; ++round) {
        // Both processes are started before either is waited for, otherwise they would run one
        // after the other and there would be no race. Each makes four writes, so they can overlap
        // at several points.
        std::unique_ptr<QProcess> writers[2] = {
            std::unique_ptr<QProcess>(startWriter(service, key, sizes[0], 30, 4)),
            std::unique_ptr<QProcess>(startWriter(service, key, sizes[1], 31, 4)),
        };
        for (auto &writer : writers) {
            QVERIFY(writer->waitForFinished(2 * JobRunner::finishLimitMilliseconds));
            QVERIFY2(writer->exitCode() == 0, writer->readAllStandardError().constData());
        }
        const QByteArray read = JobRunner::read(service, key)->binaryData();
        QVERIFY(read == entryValue(sizes[0], 30) || read == entryValue(sizes[1], 31));
        // Both sizes are above one blob, so the case of a value in the head needs no regard here:
        // the result is 20 or 3, and the store must hold 21 or 4 credentials. More would mean that
        // the losing write left parts behind.
        const int parts = (read.size() + 2559) / 2560;
        QCOMPARE(credentialsBelow(TargetName::head(service, key)).size(), 1 + parts);
    }
    QCOMPARE(JobRunner::remove(service, key)->error(), NoError);
}

void tst_WindowsCredentialJobs::killedWriterLeavesOldOrNew()
{
    // A writer killed at some point of writing a value of many parts: the
    // entry holds the old value or the new one, and the next write succeeds.
    const QString service = QStringLiteral("killed");
    const QString key = QStringLiteral("entry");
    // 300000 bytes take 118 parts and the new value's 200000 take 79, so a write consists of many
    // steps at which the kill can fall.
    const QByteArray old = entryValue(300000, 40);
    const auto first = JobRunner::write(service, key, old, true);
    QVERIFY2(first->error() == NoError, qPrintable(first->errorString()));
    const QByteArray next = entryValue(200000, 41);
    int sawNew = 0;
    for (int round = 0; round < 6; ++round) {
        // A thousand writes keep the process busy well past the kill. The first replaces the old
        // value, the later ones replace the new value with itself, so the kill may also fall where
        // the new value is already the stored one.
        std::unique_ptr<QProcess> writer(startWriter(service, key, next.size(), 41, 1000));
        // The wait below is meant to be time in which the writer runs, so it begins only once the
        // process exists.
        QVERIFY(writer->waitForStarted());
        QTest::qWait(QRandomGenerator::global()->bounded(100, 1000));
        writer->kill();
        QVERIFY(writer->waitForFinished());
        // Has to come before the read: a torn credential makes the enumerations fail that would
        // list it.
        removeTornWineCredentials();
        const auto read = JobRunner::read(service, key);
        QCOMPARE(read->error(), NoError);
        QVERIFY(read->binaryData() == old || read->binaryData() == next);
        // Adds 1 if the new value was found. The sum is only reported and not checked, since it
        // depends on when the kill fell.
        sawNew += read->binaryData() == next;
        // Puts the old value back, so that each round starts from the same state. It also shows
        // that what the killed writer left does not hinder a full write.
        const auto rewritten = JobRunner::write(service, key, old, true);
        QVERIFY2(rewritten->error() == NoError, qPrintable(rewritten->errorString()));
        QCOMPARE(JobRunner::read(service, key)->binaryData(), old);
    }
    qInfo("The killed writer had replaced the value in %d of 6 rounds", sawNew);
    // A head that Wine tore (and removeTornWineCredentials() removed) leaves
    // parts that no head names, which only a delete-all finds.
    QCOMPARE(JobRunner::removeAll(service)->keys(), QStringList {key});
    QStringList left;
    for (const StoredCredential &credential : credentialsBelow(TargetName::head(service, key)))
        left.append(credential.target + QLatin1Char(' ') + credential.comment);
    QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1String(", "))));
}

// The delays, in milliseconds, place the deletion at different moments: before the change, during
// it or after it. Which one is hit depends on the machine, so both values are accepted.
void tst_WindowsCredentialJobs::jobDeletedWhileItsChangeIsMade()
{
    // Deleted at once after its turn came: what it began is finished whole
    // before the next job runs, which finds the old value or the new one.
    const QString service = QStringLiteral("deleted job");
    const QString key = QStringLiteral("entry");
    const QByteArray old = entryValue(20000, 50);
    const QByteArray next = entryValue(30000, 51);
    QCOMPARE(JobRunner::write(service, key, old, true)->error(), NoError);
    for (int delay : {0, 1, 5, 20}) {
        auto *job = new WritePasswordJob(service);
        // Deleted here, whether it has finished by then or not.
        job->setAutoDelete(false);
        job->setKey(key);
        job->setBinaryData(next);
        job->start();
        // Runs the event loop, which gives the job its chance to begin; a plain sleep would block
        // this thread's events.
        QTest::qWait(delay);
        delete job;
        const QByteArray read = JobRunner::read(service, key)->binaryData();
        QVERIFY(read == old || read == next);
    }
    QCOMPARE(JobRunner::remove(service, key)->error(), NoError);
    // Counts the raw credentials because parts of an interrupted change would not show in a read.
    QVERIFY(credentialsBelow(TargetName::head(service, key)).isEmpty());
}

void tst_WindowsCredentialJobs::jobCancelledWhileItsChangeIsMade_data()
{
    QTest::addColumn<bool>("background");
    QTest::newRow("on the job's thread") << false;
    QTest::newRow("on the worker") << true;
}

void tst_WindowsCredentialJobs::jobCancelledWhileItsChangeIsMade()
{
    // Cancelled at once after its turn came, or after its change: Cancelled
    // when the store was left as it was, else the change's own outcome. Then
    // the next job runs, and the job runs again.
    QFETCH(bool, background);
    setBackgroundExecution(background);
    // A failing check returns from the function at once, so the mode is restored by a guard and
    // not by a last statement.
    const auto backToDefault = qScopeGuard([] { setBackgroundExecution(false); });
    const QString service = QStringLiteral("cancelled job");
    const QString key = QStringLiteral("entry");
    const QByteArray old = entryValue(20000, 60);
    const QByteArray next = entryValue(30000, 61);
    for (int delay : {0, 1, 5, 20}) {
        // Written anew for each delay, since the job's second run leaves the new value and the
        // check below has to tell the old value from it.
        QCOMPARE(JobRunner::write(service, key, old, true)->error(), NoError);
        WritePasswordJob job(service);
        job.setAutoDelete(false);
        job.setKey(key);
        job.setBinaryData(next);
        QList<Error> errors;
        // Collects one entry for each time the job finishes. The number of entries shows that a
        // run ends once, and the entries themselves give the outcome of each run.
        connect(&job, &Job::finished, this, [&errors](Job *finished) { errors.append(finished->error()); });
        job.start();
        QTest::qWait(delay);
        job.cancel();
        const QByteArray read = JobRunner::read(service, key)->binaryData();
        // The signal may come only after the read has returned, so this waits for it with the
        // event loop running.
        QTRY_COMPARE(errors.size(), 1);
        // Ties the reported outcome to the store: Cancelled promises that nothing was changed, and
        // anything else that the new value is there. A job that reported Cancelled after its write
        // had gone through would fail here.
        QCOMPARE(read, errors.first() == Cancelled ? old : next);
        if (errors.first() != Cancelled)
            QCOMPARE(errors.first(), NoError);

        // The same object is started again with its key and data still set, which works because it
        // does not delete itself. A cancellation must not carry over into this run.
        job.start();
        QTRY_COMPARE(errors.size(), 2);
        QCOMPARE(errors.last(), NoError);
        QCOMPARE(JobRunner::read(service, key)->binaryData(), next);
    }
    QCOMPARE(JobRunner::remove(service, key)->error(), NoError);
}

// Gives the head and the parts of an entry together when called with its head, as the parts'
// targets begin with it. The counts of one plus the number of parts in the tests rest on this.
QList<StoredCredential> tst_WindowsCredentialJobs::credentialsBelow(const QString &prefix)
{
    // The store's own enumeration, without case; the prefix exactly, without it.
    QList<StoredCredential> all;
    if (CredentialStore::enumerate(prefix + QLatin1Char('*'), &all).error != NoError)
        return {};
    QList<StoredCredential> below;
    for (const StoredCredential &credential : std::as_const(all)) {
        // In the filter above a "*" within the prefix would be a wildcard; here it stands for
        // itself. Case is ignored because the store ignores it, and the row with the target in
        // capitals needs that to be found.
        if (credential.target.startsWith(prefix, Qt::CaseInsensitive))
            below.append(credential);
    }
    return below;
}

bool tst_WindowsCredentialJobs::writeRaw(const QString &target, const QString &userName,
                                         const QString &comment, const QByteArray &blob)
{
    StoredCredential credential {target, userName, comment, blob};
    return CredentialStore::write(credential).error == NoError;
}

void tst_WindowsCredentialJobs::removeTornWineCredentials()
{
    // Wine's CredWriteW sets a credential's registry values one by one, in
    // the calling process: one killed in the middle leaves a credential
    // without its blob, and every enumeration that would list it fails with
    // ERROR_FILE_NOT_FOUND. Windows writes a credential in one call to the
    // LSA, which a killed caller cannot tear. Such a credential is removed
    // here, so that the test sees what Windows would; there is no such key
    // on Windows.
    HKEY manager = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\Credential Manager", 0, KEY_ALL_ACCESS, &manager)
        != ERROR_SUCCESS)
        return;
    // The names are gathered first and deleted afterwards. Deleting a key during the enumeration
    // would move the later ones to lower indexes, and some would be skipped.
    QStringList torn;
    wchar_t name[1024];
    for (DWORD index = 0;; ++index) {
        // The call takes the buffer's size here and replaces it with the length of the name, so it
        // has to be set again for each key.
        DWORD length = 1024;
        if (RegEnumKeyExW(manager, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        // No buffer is passed, so this only asks whether the value exists, whatever its type. A
        // credential whose blob was never stored has none.
        if (RegGetValueW(manager, name, L"Password", RRF_RT_ANY, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            torn.append(QString::fromWCharArray(name, int(length)));
    }
    for (const QString &key : std::as_const(torn)) {
        qInfo("Removing a credential that Wine left torn: %s", qPrintable(key));
        RegDeleteTreeW(manager, reinterpret_cast<const wchar_t *>(key.utf16()));
    }
    RegCloseKey(manager);
}

QProcess *tst_WindowsCredentialJobs::startWriter(const QString &service, const QString &key, int size,
                                                 int seed, int count)
{
    auto *writer = new QProcess;
    // Forwards standard output only. Standard error stays with this object, where the tests read
    // the writer's message if it exits with an error.
    writer->setProcessChannelMode(QProcess::ForwardedOutputChannel);
    // The arguments follow the order that entrywriter expects. Passing them as a list keeps a
    // service name with a space, such as "second process", in one argument.
    writer->start(QStringLiteral(ENTRY_WRITER),
                  {service, key, QString::number(size), QString::number(seed), QString::number(count)});
    return writer;
}

// Creates a QCoreApplication, which gives the jobs, the processes and the waits an event loop
// without needing a display.
QTEST_GUILESS_MAIN(tst_WindowsCredentialJobs)
#include "tst_windowscredentialjobs.moc"
