// SPDX-License-Identifier: BSD-3-Clause
#include "busmonitor.h"
#include "credvault.h"
#include "jobrunner.h"

#include <libsecret/secret.h>

#include <QDeadlineTimer>
#include <QPointer>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <optional>

using namespace Credvault;
using JobRunner::Operation;

// The jobs against a real Secret Service: the private keyring that
// with-keyring.sh sets up.
class tst_SecretServiceJobs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this slot before the test functions, and none of them runs if it fails, so its
    // checks guard all that follow. A slot whose name ends in _data fills the table for the test
    // function named before the suffix.
    void initTestCase();
    void roundTrip_data();
    void roundTrip();
    void readMissingEntry();
    void deleteThenRead();
    void entriesKeptApart_data();
    void entriesKeptApart();
    void rewriteLeavesOneItem();
    void readsWhatSecretToolStored();
    void secretToolLooksUpWhatWasWritten();
    void jobDeletedWhileCallPending();
    void jobDeletedWhileItsChangeIsMade();
    void jobCancelledWhileItsChangeIsMade_data();
    void jobCancelledWhileItsChangeIsMade();
    void listAndDeleteAll();
    void invalidNamesRefused_data();
    void invalidNamesRefused();
    void ownershipRule_data();
    void ownershipRule();
    void readTakesTheNewestOfTwoItems();
    void itemReplacedSinceTheLastJob_data();
    void itemReplacedSinceTheLastJob();
    void secretSizeLimit_data();
    void secretSizeLimit();
    void concurrentWritesOfOneEntry();
    void writeKilledBeforeEachCall_data();
    void writeKilledBeforeEachCall();
    void restartFromFinishedSlot_data();
    void restartFromFinishedSlot();

private:
    using Attributes = QMap<QString, QString>;
    // Counts the items that have this service and key, whatever other attributes they carry, so
    // items of other programs count too. Gives -1 on failure, which no expected count equals, so a
    // failed search can't pass for "no items".
    static int itemCount(const QString &service, const QString &key);
    // Creates an item through libsecret directly, past the library under test, with exactly the
    // given attributes. It replaces nothing, so the item may come to stand beside one with the
    // same service and key. False if no item was made.
    static bool storeItem(const Attributes &attributes, const QByteArray &secret);
    /// The items with exactly these attributes (each with a reference of its own).
    static QList<SecretItem *> exactItems(const Attributes &attributes, bool loadSecrets);
    // The secret of the item with exactly these attributes, read past the library. No value if
    // there is no such item or its secret was not loaded; with several such items the last one
    // with a secret counts.
    static std::optional<QByteArray> itemSecret(const Attributes &attributes);
    // Changes the secret of the items with exactly these attributes in place, their attributes
    // untouched. True once at least one of them was changed, false also when there was none.
    static bool replaceItemSecret(const Attributes &attributes, const QByteArray &secret);
    // The attributes of an item without those that a provider added by itself, so that the result
    // can be compared with what was stored. An attribute that is in stored is kept whatever its
    // name.
    static Attributes providerAttributesLeftOut(GHashTable *itemAttributes, const Attributes &stored);
    /// The "mode" attribute and the secret of each item of the entry.
    static QList<std::pair<QString, QByteArray>> entryItems(const QString &service, const QString &key);
    // The name of the Secret Service provider that the tests run on; expectations that differ
    // between providers branch on it.
    static QString provider();
    // Gives the standard output of secret-tool, or on failure a text that begins with
    // "secret-tool". Callers that compare the output so see the failure in the mismatch; those
    // that ignore it must check the effect by other means, such as itemCount() or a read.
    static QByteArray runSecretTool(const QStringList &arguments, const QByteArray &input = {});
    static QByteArray runSecretToolOnce(const QStringList &arguments, const QByteArray &input);
};

void tst_SecretServiceJobs::initTestCase()
{
    // Must come first: the tests write and delete entries, so nothing may reach the Secret Service
    // before it is certain that the session is the private one.
    QVERIFY2(qEnvironmentVariableIsSet("CREDVAULT_KEYRING_SESSION"),
             "run through with-keyring.sh, never against the user's own keyring");
    QVERIFY(isAvailable());
}

void tst_SecretServiceJobs::roundTrip_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("binary");

    // Both orders, as the NUL byte comes first in one and last in the other: code that stops at a
    // NUL would give an empty value for the first and lose one byte of the second. 0xff likewise
    // takes both ends.
    QByteArray allBytes;
    QByteArray allBytesReversed;
    for (int value = 0; value < 256; ++value) {
        allBytes.append(char(value));
        allBytesReversed.prepend(char(value));
    }
    QTest::newRow("text") << QByteArrayLiteral("correct horse \xe2\x9c\x93 battery") << false;
    // QByteArrayLiteral takes the length from the literal's size, so the value goes on past the
    // NUL: 6 + 1 + 5 = 12 bytes. A constructor taking a bare const char * would stop after
    // "before".
    QTest::newRow("text with a NUL character") << QByteArrayLiteral("before\0after") << false;
    QTest::newRow("every byte value") << allBytes << true;
    QTest::newRow("every byte value, reversed") << allBytesReversed << true;
    QTest::newRow("empty binary") << QByteArray("") << true;
    QTest::newRow("empty text") << QByteArray("") << false;
}

void tst_SecretServiceJobs::roundTrip()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, binary);
    const QString service = QStringLiteral("roundtrip");
    // The row's name is the key, so each row has an entry of its own and no value left by an
    // earlier row can make a read succeed.
    const QString key = QString::fromLatin1(QTest::currentDataTag());

    const auto written = JobRunner::write(service, key, data, binary);
    if (data.isEmpty() && provider() == QLatin1String("kwallet")) {
        // KWallet gives an empty secret as well for one that it lost.
        QCOMPARE(written->error(), OtherError);
        // The refused write must not leave an item behind either: the key is new in this row, so a
        // read has to find nothing.
        QCOMPARE(JobRunner::read(service, key)->error(), EntryNotFound);
        return;
    }
    QCOMPARE(written->error(), NoError);

    const auto read = JobRunner::read(service, key);
    QCOMPARE(read->error(), NoError);
    // The bytes are compared for text entries as well: binaryData() must give the UTF-8 form of
    // what was written as text. The text form is compared for text rows alone, as the bytes of the
    // others need not be valid UTF-8.
    QCOMPARE(read->binaryData(), data);
    if (!binary)
        QCOMPARE(read->textData(), QString::fromUtf8(data));
}

void tst_SecretServiceJobs::readMissingEntry()
{
    const auto read = JobRunner::read(QStringLiteral("nothing"), QStringLiteral("stored"));
    QCOMPARE(read->error(), EntryNotFound);
    QVERIFY(!read->errorString().isEmpty());
}

void tst_SecretServiceJobs::deleteThenRead()
{
    const QString service = QStringLiteral("delete");
    const QString key = QStringLiteral("then read");
    QCOMPARE(JobRunner::write(service, key, "secret", false)->error(), NoError);

    const auto removed = JobRunner::remove(service, key);
    QCOMPARE(removed->error(), NoError);
    QCOMPARE(JobRunner::read(service, key)->error(), EntryNotFound);

    // Deleting what is not there succeeds.
    const auto removedAgain = JobRunner::remove(service, key);
    QCOMPARE(removedAgain->error(), NoError);
}

void tst_SecretServiceJobs::entriesKeptApart_data()
{
    QTest::addColumn<QString>("firstService");
    QTest::addColumn<QString>("firstKey");
    QTest::addColumn<QString>("secondService");
    QTest::addColumn<QString>("secondKey");

    // The labels of the first row are equal; the attributes are not.
    QTest::newRow("slash in service or key") << "a/b"
                                             << "c"
                                             << "a"
                                             << "b/c";
    QTest::newRow("same key, two services") << "first"
                                            << "token"
                                            << "second"
                                            << "token";
    QTest::newRow("same service, two keys") << "apart"
                                            << "one"
                                            << "apart"
                                            << "two";
}

void tst_SecretServiceJobs::entriesKeptApart()
{
    // Both entries are there before either is read, so a second write that hit the first entry
    // would show as "second" in the first read.
    QFETCH(QString, firstService);
    QFETCH(QString, firstKey);
    QFETCH(QString, secondService);
    QFETCH(QString, secondKey);

    QCOMPARE(JobRunner::write(firstService, firstKey, "first", false)->error(), NoError);
    QCOMPARE(JobRunner::write(secondService, secondKey, "second", false)->error(), NoError);
    QCOMPARE(JobRunner::read(firstService, firstKey)->textData(), QStringLiteral("first"));
    QCOMPARE(JobRunner::read(secondService, secondKey)->textData(), QStringLiteral("second"));

    // Removing the first entry must leave the second one readable: a removal that went by a joined
    // name, "a/b/c" for both entries of the first row, would take both.
    QCOMPARE(JobRunner::remove(firstService, firstKey)->error(), NoError);
    QCOMPARE(JobRunner::read(firstService, firstKey)->error(), EntryNotFound);
    QCOMPARE(JobRunner::read(secondService, secondKey)->textData(), QStringLiteral("second"));
    QCOMPARE(JobRunner::remove(secondService, secondKey)->error(), NoError);
}

void tst_SecretServiceJobs::rewriteLeavesOneItem()
{
    // A write in another mode has other attributes: the item of the earlier
    // write must go, or a read could find either.
    const QString service = QStringLiteral("rewrite");
    const QString key = QStringLiteral("mode");
    QCOMPARE(JobRunner::write(service, key, "text first", false)->error(), NoError);
    // The explicit length 2 is needed: without it the constructor would stop at the leading NUL
    // and the value would be empty.
    QCOMPARE(JobRunner::write(service, key, QByteArray("\x00\xff", 2), true)->error(), NoError);
    // Counted past the library, as a read alone would not show a leftover item: it could just
    // happen to pick the right one.
    QCOMPARE(itemCount(service, key), 1);
    QCOMPARE(JobRunner::read(service, key)->binaryData(), QByteArray("\x00\xff", 2));

    QCOMPARE(JobRunner::write(service, key, "text again", false)->error(), NoError);
    QCOMPARE(itemCount(service, key), 1);
    QCOMPARE(JobRunner::read(service, key)->textData(), QStringLiteral("text again"));
}

void tst_SecretServiceJobs::readsWhatSecretToolStored()
{
    const QString service = QStringLiteral("from secret-tool");
    const QString key = QStringLiteral("stored");
    // The secret goes in through standard input and the result is not looked at: if the store
    // fails, the read below finds no entry and fails the test.
    runSecretTool({QStringLiteral("store"), QStringLiteral("--label=X"), QStringLiteral("service"), service,
                   QStringLiteral("key"), key},
                  "stored by secret-tool \xc3\xa9");
    const auto read = JobRunner::read(service, key);
    QCOMPARE(read->error(), NoError);
    // The two bytes c3 a9 that secret-tool was given are the UTF-8 form of U+00E9, so the read
    // must decode them as UTF-8 although the item has no "mode" attribute to say that it is text.
    QCOMPARE(read->textData(), QStringLiteral("stored by secret-tool \u00e9"));

    // Written over, the item of secret-tool gives way to the job's.
    QCOMPARE(JobRunner::write(service, key, "replaced", false)->error(), NoError);
    QCOMPARE(itemCount(service, key), 1);
    QCOMPARE(runSecretTool(
                 {QStringLiteral("lookup"), QStringLiteral("service"), service, QStringLiteral("key"), key}),
             QByteArray("replaced"));
}

void tst_SecretServiceJobs::secretToolLooksUpWhatWasWritten()
{
    const QString service = QStringLiteral("for secret-tool");
    const QString key = QStringLiteral("written");
    QCOMPARE(JobRunner::write(service, key, "written by a job \xe2\x9c\x93", false)->error(), NoError);
    QCOMPARE(runSecretTool(
                 {QStringLiteral("lookup"), QStringLiteral("service"), service, QStringLiteral("key"), key}),
             QByteArray("written by a job \xe2\x9c\x93"));
}

void tst_SecretServiceJobs::jobDeletedWhileCallPending()
{
    const QString service = QStringLiteral("pending");
    QCOMPARE(JobRunner::write(service, QStringLiteral("key"), "data", false)->error(), NoError);

    // Each pass deletes the job at a later point: with 0 right after start(), with 3 after up to
    // three turns of the event loop, so that different calls are pending. The data is written
    // once, before the loop, as the reads don't change it.
    for (int eventsBeforeDelete = 0; eventsBeforeDelete < 4; ++eventsBeforeDelete) {
        auto *job = new ReadPasswordJob(service);
        job->setKey(QStringLiteral("key"));
        // The loop deletes the job itself; with auto-deletion on, a job that finished within these
        // few turns could be deleted a second time.
        job->setAutoDelete(false);
        bool finished = false;
        connect(job, &Job::finished, this, [&finished] { finished = true; });
        job->start();
        for (int round = 0; round < eventsBeforeDelete && !finished; ++round)
            QCoreApplication::processEvents();
        delete job;
        // The cancelled call's callback arrives after the job is gone.
        QTest::qWait(100);
    }
    // The queue goes on.
    QCOMPARE(JobRunner::read(service, QStringLiteral("key"))->textData(), QStringLiteral("data"));
}

void tst_SecretServiceJobs::jobDeletedWhileItsChangeIsMade()
{
    // A write deleted once the provider has been asked to create its item:
    // the provider makes it all the same (unless it asks in a prompt first,
    // which the deletion dismisses). The jobs after it must find the entry as
    // it stays, and the deleted job must report nothing, also while the next
    // job's slot runs a dialog in which its reply comes.
    const BusMonitor monitor;
    // The test finds its moment by counting calls on the bus; without a working monitor the count
    // would stand still and the wait below would run to its time limit.
    QVERIFY(monitor.isMonitoring());
    // On a busy machine the write may finish before the monitor has seen its
    // call go out: then the test goes again, on another entry.
    const int mostAttempts = 5;
    // The service name carries the number of the attempt, so a write that went through in attempt
    // 1 leaves no entry that attempt 2 would find in place of a new one.
    for (int attempt = 1; attempt <= mostAttempts; ++attempt) {
        const QString service = QStringLiteral("change in flight %1").arg(attempt);
        const QString key = QStringLiteral("key");
        // The job may delete itself when it finishes, and the timer below deletes it otherwise.
        // The QPointer becomes null in the first case, and deleting a null pointer does nothing.
        QPointer<WritePasswordJob> write = new WritePasswordJob(service);
        write->setKey(key);
        write->setTextData(QStringLiteral("written"));
        bool writeFinished = false;
        connect(write, &Job::finished, this, [&writeFinished] { writeFinished = true; });
        // Finishes as soon as its turn comes, as its name is refused.
        auto *next = new ReadPasswordJob(QStringLiteral("nul") + QChar(0));
        next->setKey(key);
        // Declared outside the slot so that the result of the nested read outlives it: the checks
        // after the slot compare its error and text with those of a later read.
        std::unique_ptr<ReadPasswordJob> readInDialog;
        bool dialogClosed = false;
        connect(next, &Job::finished, this, [&] {
            readInDialog = std::make_unique<ReadPasswordJob>(service);
            readInDialog->setKey(key);
            JobRunner::run(*readInDialog);
            // Set after the nested run has returned, so it tells that the whole slot is done and
            // not just begun. The waits below go by it, as the slot holds references to the
            // variables of this attempt.
            dialogClosed = true;
        });
        // The monitor's count includes the calls of earlier attempts and tests, so the loop waits
        // for a change from this value and not for a fixed number.
        const int createsBefore = monitor.count("Collection.CreateItem");
        write->start();
        next->start();
        const QDeadlineTimer deadline(JobRunner::finishLimitMilliseconds);
        // Turns the event loop until the create call has been seen on the bus, which is the moment
        // to delete the job, or the write has finished, which means that the moment was missed, or
        // the time is up.
        while (monitor.count("Collection.CreateItem") == createsBefore && !writeFinished
               && !deadline.hasExpired())
            QCoreApplication::processEvents();
        if (writeFinished) {
            // The next job's slot uses this attempt's variables.
            QTRY_VERIFY_WITH_TIMEOUT(dialogClosed, JobRunner::finishLimitMilliseconds);
            continue;
        }
        // The deletion runs from the event loop, in the wait on the next line, and not in the
        // middle of this function. The lambda holds a copy of the QPointer, so it would see it if
        // the job had gone by then.
        QTimer::singleShot(0, this, [write] { delete write.data(); });
        QTRY_VERIFY_WITH_TIMEOUT(dialogClosed, JobRunner::finishLimitMilliseconds);
        QVERIFY(!writeFinished);
        // Both results are right: NoError if the provider made the item in spite of the deletion,
        // EntryNotFound if its prompt was dismissed. For gnome-keyring the next check takes only
        // the first, with the text that was written.
        QVERIFY(readInDialog->error() == NoError || readInDialog->error() == EntryNotFound);
        if (provider() == QLatin1String("gnome-keyring"))
            QCOMPARE(readInDialog->textData(), QStringLiteral("written"));
        // Nothing of the deleted job lands later.
        QTest::qWait(200);
        // A second read after the pause must agree with the one made inside the slot. If they
        // differ, the later jobs ran while the deleted job's change was still open.
        const auto readAfter = JobRunner::read(service, key);
        QCOMPARE(readAfter->error(), readInDialog->error());
        QCOMPARE(readAfter->textData(), readInDialog->textData());
        return;
    }
    // Reached only when the write won the race in each of the five attempts. That is a failure, as
    // the deletion was then never tested.
    QFAIL("the write finished before it could be deleted, each time");
}

void tst_SecretServiceJobs::jobCancelledWhileItsChangeIsMade_data()
{
    QTest::addColumn<bool>("modeChange");
    // One changing call (a new item), and three: a new item, the old one's
    // removal, then a look at the new one.
    QTest::newRow("new entry") << false;
    QTest::newRow("mode change") << true;
}

void tst_SecretServiceJobs::jobCancelledWhileItsChangeIsMade()
{
    // Cancelled once the provider has been asked to create its item: the
    // change goes through, and the job reports how it went. A provider that
    // asks in a prompt first (KeePassXC) has the prompt dismissed, and the
    // job then reports Cancelled, with the entry as it was.
    QFETCH(bool, modeChange);
    const BusMonitor monitor;
    QVERIFY(monitor.isMonitoring());
    const int mostAttempts = 5;
    for (int attempt = 1; attempt <= mostAttempts; ++attempt) {
        // Both the row and the attempt go into the name, so the rows don't share entries and a
        // write completed in one attempt does not turn the next attempt's new entry into a
        // rewrite.
        const QString service = QStringLiteral("cancelled in flight %1 %2").arg(modeChange).arg(attempt);
        const QString key = QStringLiteral("key");
        if (modeChange)
            QCOMPARE(JobRunner::write(service, key, "binary before", true)->error(), NoError);
        WritePasswordJob write(service);
        // The job lives on the stack, so it must not delete itself when it finishes.
        write.setAutoDelete(false);
        write.setKey(key);
        write.setTextData(QStringLiteral("written"));
        // A list and not a flag: it keeps the error of each finished signal, so that a second
        // signal for the same job would show in its size.
        QList<Error> errors;
        connect(&write, &Job::finished, this, [&errors](Job *job) { errors.append(job->error()); });
        const int createsBefore = monitor.count("Collection.CreateItem");
        write.start();
        const QDeadlineTimer deadline(JobRunner::finishLimitMilliseconds);
        while (monitor.count("Collection.CreateItem") == createsBefore && errors.isEmpty()
               && !deadline.hasExpired())
            QCoreApplication::processEvents();
        if (!errors.isEmpty())
            continue;
        // The create call is already out at this point, so cancel() can't take it back. The check
        // after it demands that cancel() itself emits nothing: the job has to wait for the
        // provider's answer before it can tell how the change went.
        write.cancel();
        QVERIFY(errors.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!errors.isEmpty(), JobRunner::finishLimitMilliseconds);
        QCOMPARE(errors.size(), 1);
        // The entry must agree with the reported error. Cancelled on a new entry: nothing is
        // there. Cancelled on a mode change: "binary before" stays. NoError in either row:
        // "written". Where an entry remains it has exactly one item, so a mode change stopped
        // halfway, with the old and the new item side by side, would fail.
        const bool cancelled = errors.first() == Cancelled;
        if (cancelled)
            QCOMPARE(write.errorString(), QStringLiteral("The job was cancelled"));
        else
            QCOMPARE(errors.first(), NoError);
        const auto readAfter = JobRunner::read(service, key);
        if (cancelled && !modeChange) {
            QCOMPARE(readAfter->error(), EntryNotFound);
        } else {
            QCOMPARE(readAfter->error(), NoError);
            QCOMPARE(readAfter->binaryData(), QByteArray(cancelled ? "binary before" : "written"));
            QCOMPARE(entryItems(service, key).size(), 1);
        }
        // Only a provider that prompts for the change makes it wait.
        if (provider() != QLatin1String("keepassxc"))
            QVERIFY(!cancelled);
        // Time for a second finished signal that a late reply might cause; the job is still alive
        // here, so it would be counted.
        QTest::qWait(100);
        QCOMPARE(errors.size(), 1);
        return;
    }
    QFAIL("the write finished before it could be cancelled, each time");
}

void tst_SecretServiceJobs::listAndDeleteAll()
{
    const QString service = QStringLiteral("all of a service");
    // The empty key is a key like the others: it must be listed and removed as well. The slash
    // checks that a key comes back as it was written.
    const QList<QByteArray> written {"", "a", "b/c", "z"};
    for (const QByteArray &key : written)
        QCOMPARE(JobRunner::write(service, QString::fromUtf8(key), "value of " + key, false)->error(),
                 NoError);
    // A second item of "a", such as an older one that a write could not
    // remove, an entry stored as secret-tool stores it, and items that are no
    // entries of the service: one without a key, one of a service whose name
    // begins alike. (Not with secret-tool itself: its store replaces, and
    // KeePassXC asks in a dialog before it replaces another program's item.)
    const auto secretToolItem = [&service](const char *name, const char *value) {
        return Attributes {{QStringLiteral("service"), service},
                           {QString::fromLatin1(name), QString::fromLatin1(value)}};
    };
    // The entry "a" now has two items, one written by the job and this one, but its key must
    // appear once in the list below. "m" has just this kind of item and is listed all the same,
    // while the item with "user" has no key to list.
    QVERIFY(storeItem(secretToolItem("key", "a"), "older value of a"));
    QVERIFY(storeItem(secretToolItem("key", "m"), "value of m"));
    QVERIFY(storeItem(secretToolItem("user", "someone"), "no entry"));
    const QString neighbour = service + QStringLiteral("/a");
    QCOMPARE(JobRunner::write(neighbour, QStringLiteral("b"), "neighbour's", false)->error(), NoError);
    // The expected keys come in sorted order, with the empty one first: "m", stored last, stands
    // between "b/c" and "z". The comparison is by position, so the order is part of what is
    // tested.
    const QStringList entries {QString(), QStringLiteral("a"), QStringLiteral("b/c"), QStringLiteral("m"),
                               QStringLiteral("z")};

    const auto list = JobRunner::list(service);
    QCOMPARE(list->error(), NoError);
    QCOMPARE(list->keys(), entries);

    // The job reports the keys it removed, which must be the ones that the list gave just before.
    // Both items of "a" have to go: if one stayed, itemCount() would give 1 and the entry would
    // still be there.
    const auto removeAll = JobRunner::removeAll(service);
    QCOMPARE(removeAll->error(), NoError);
    QCOMPARE(removeAll->keys(), entries);
    QCOMPARE(itemCount(service, QStringLiteral("a")), 0);
    QVERIFY(JobRunner::list(service)->keys().isEmpty());
    // Asked through secret-tool, as the library can't read this item: it has no key.
    QCOMPARE(runSecretTool({QStringLiteral("lookup"), QStringLiteral("service"), service,
                            QStringLiteral("user"), QStringLiteral("someone")}),
             QByteArray("no entry"));
    QCOMPARE(JobRunner::read(neighbour, QStringLiteral("b"))->textData(), QStringLiteral("neighbour's"));

    // Nothing to list or remove is a success.
    const auto again = JobRunner::removeAll(service);
    QCOMPARE(again->error(), NoError);
    QVERIFY(again->keys().isEmpty());
}

void tst_SecretServiceJobs::invalidNamesRefused_data()
{
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("key");
    // The service and key columns hold the names that the job is given; storedService and
    // storedKey hold the valid entry that these names would turn into if they were converted
    // carelessly.
    QTest::addColumn<QString>("storedService");
    QTest::addColumn<QString>("storedKey");

    // Cut at the NUL, each name would be the stored entry's.
    const QString service = QStringLiteral("nul");
    const QString key = QStringLiteral("k");
    // The NUL is appended as a QChar, as it would end an ordinary C string. With key "k" the name
    // is "k", NUL, "evil": 6 characters, of which an interface that takes C strings would see just
    // the "k".
    const QString withNul = QStringLiteral("%1") + QChar(0) + QStringLiteral("evil");
    // In UTF-8 a lone surrogate would become "?": the stored entry's name.
    const QString question = QStringLiteral("?");
    const QString high(QChar(0xd800));
    const QString low(QChar(0xdc00));
    // A key cut inside an emoji (U+1F511) keeps half of it.
    const QString cutEmoji = QStringLiteral("key") + QChar(0xd83d);
    for (const Operation operation :
         {Operation::Write, Operation::Read, Operation::Delete, Operation::Contains}) {
        const char *name = JobRunner::name(operation);
        QTest::addRow("%s, key with NUL", name) << operation << service << withNul.arg(key) << service << key;
        QTest::addRow("%s, service with NUL", name)
            << operation << withNul.arg(service) << key << service << key;
        QTest::addRow("%s, key U+D800", name) << operation << service << high << service << question;
        QTest::addRow("%s, key U+DC00", name) << operation << service << low << service << question;
        QTest::addRow("%s, key cut inside an emoji", name)
            << operation << service << cutEmoji << service << QStringLiteral("key?");
        QTest::addRow("%s, service U+D800", name) << operation << high << key << question << key;
    }
    // These two operations work on a whole service, so just the service name is varied and the key
    // stays empty. The stored entry must survive here too: a DeleteAll for the cut name would
    // remove it.
    for (const Operation operation : {Operation::List, Operation::DeleteAll}) {
        const char *name = JobRunner::name(operation);
        QTest::addRow("%s, service with NUL", name)
            << operation << withNul.arg(service) << QString() << service << key;
        QTest::addRow("%s, service U+DC00", name) << operation << low << QString() << question << key;
    }
}

void tst_SecretServiceJobs::invalidNamesRefused()
{
    QFETCH(Operation, operation);
    QFETCH(QString, service);
    QFETCH(QString, key);
    QFETCH(QString, storedService);
    QFETCH(QString, storedKey);
    // Rows share stored names such as "nul" and "k", so each row writes its entry anew and doesn't
    // depend on what the row before left.
    QCOMPARE(JobRunner::write(storedService, storedKey, "kept", false)->error(), NoError);

    // The last argument is the value for the write rows. Had the name been altered on the way
    // instead of refused, the stored entry would read "overwritten" below, or be gone after a
    // deletion.
    const auto outcome = JobRunner::run(operation, service, key, "overwritten");
    QCOMPARE(outcome.error, OtherError);
    qInfo() << outcome.errorString;

    QCOMPARE(itemCount(storedService, storedKey), 1);
    QCOMPARE(JobRunner::read(storedService, storedKey)->textData(), QStringLiteral("kept"));
}

void tst_SecretServiceJobs::ownershipRule_data()
{
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<Attributes>("attributes");
    QTest::addColumn<bool>("entry");

    const QString key = QStringLiteral("key");
    const Attributes entry {{QStringLiteral("key"), key}};
    // Gives the plain key attribute plus the ones passed in. The service is still missing here:
    // the test adds it, as each row has a service of its own.
    const auto with = [&entry](const Attributes &more) {
        Attributes attributes = entry;
        attributes.insert(more);
        return attributes;
    };
    const QString schema = QStringLiteral("xdg:schema");
    const QString ours = QStringLiteral("org.credvault.Entry");
    const QString generic = QStringLiteral("org.freedesktop.Secret.Generic");
    const QString mode = QStringLiteral("mode");

    // The third member says whether the item counts as an entry of the library. An item counts
    // with no attributes beyond key, schema and mode, provided that its schema is the library's
    // own, the generic one or none; one foreign attribute or schema is enough to exclude it.
    const QList<std::tuple<const char *, Attributes, bool>> items {
        {"ours, other mode", with({{schema, ours}, {mode, QStringLiteral("Binary")}}), true},
        {"ours, same mode", with({{schema, ours}, {mode, QStringLiteral("Text")}}), true},
        {"ours without a schema", with({{mode, QStringLiteral("Text")}}), true},
        // What GNOME Keyring leaves of ours once secret-tool has stored over it.
        {"ours without a mode", with({{schema, ours}}), true},
        {"secret-tool's", entry, true},
        {"secret-tool's, generic schema", with({{schema, generic}}), true},
        {"ours and one attribute more",
         with({{schema, ours},
               {mode, QStringLiteral("Text")},
               {QStringLiteral("origin"), QStringLiteral("x")}}),
         false},
        {"another program's, one attribute more", with({{QStringLiteral("user"), QStringLiteral("someone")}}),
         false},
        {"another program's schema", with({{schema, QStringLiteral("org.example.Other")}}), false},
        // KeePassXC's fields count as its own only all together.
        {"another program's, a title", with({{QStringLiteral("Title"), QStringLiteral("t")}}), false},
    };
    // Six operations on ten items make 60 rows, as the rule has to hold the same way for each kind
    // of job: an item that a read ignores must not be removed by a write or a deletion.
    for (const Operation operation : {Operation::Write, Operation::Read, Operation::Delete, Operation::List,
                                      Operation::DeleteAll, Operation::Contains}) {
        for (const auto &[name, attributes, isEntry] : items)
            QTest::addRow("%s, %s", JobRunner::name(operation), name) << operation << attributes << isEntry;
    }
}

void tst_SecretServiceJobs::ownershipRule()
{
    // An entry's item is the library's or secret-tool's; every job kind
    // leaves other programs' items alone, and never reads them as entries.
    QFETCH(Operation, operation);
    QFETCH(Attributes, attributes);
    QFETCH(bool, entry);
    const QString service = QStringLiteral("ownership ") + QString::fromLatin1(QTest::currentDataTag());
    const QString key = attributes.value(QStringLiteral("key"));
    // Added to the fetched map itself, so that the lookup at the end searches for the complete set
    // of attributes that was stored.
    attributes.insert(QStringLiteral("service"), service);
    if (provider() == QLatin1String("keepassxc") && attributes.contains(QStringLiteral("Title")))
        QSKIP("KeePassXC takes a Title attribute for its entry's title, one of the fields it shows on every "
              "item: such an item is no other program's there");
    QVERIFY(storeItem(attributes, "older"));

    const auto outcome = JobRunner::run(operation, service, key, "newer");
    // Only a read fails: on an item that is no entry.
    QCOMPARE(outcome.error, entry || operation != Operation::Read ? NoError : EntryNotFound);
    // The optional members of the outcome are checked just where they hold a value, so one set of
    // checks serves the six operations.
    if (entry && outcome.textData)
        QCOMPARE(*outcome.textData, QStringLiteral("older"));
    if (outcome.keys)
        QCOMPARE(*outcome.keys, entry ? QStringList(key) : QStringList());
    if (outcome.contains)
        QCOMPARE(*outcome.contains, entry);
    // A write replaces an item that is an entry, which leaves 1, and puts its own beside one that
    // is not, which leaves 2. The deletions below leave 0 and 1 in the same two cases. The numbers
    // differ because itemCount() counts the other program's item as well.
    if (operation == Operation::Write) {
        const auto read = JobRunner::read(service, key);
        QCOMPARE(read->error(), NoError);
        QCOMPARE(read->textData(), QStringLiteral("newer"));
        QCOMPARE(itemCount(service, key), entry ? 1 : 2);
    } else if (operation == Operation::Delete || operation == Operation::DeleteAll) {
        QCOMPARE(itemCount(service, key), entry ? 0 : 1);
    }
    // The count alone would miss an item whose secret was overwritten in place, so the other
    // program's secret is read back too, past the library.
    if (!entry)
        QCOMPARE(itemSecret(attributes), std::optional<QByteArray>("older"));
}

void tst_SecretServiceJobs::readTakesTheNewestOfTwoItems()
{
    // Two writers at once may leave an entry with two items, here one in
    // secret-tool's form and one in the library's. A read gives the one
    // changed last, whichever of the two that is.
    const QString service = QStringLiteral("two items");
    const QString key = QStringLiteral("key");
    const Attributes first {{QStringLiteral("service"), service}, {QStringLiteral("key"), key}};
    Attributes second = first;
    second.insert(QStringLiteral("mode"), QStringLiteral("Text"));
    // The providers keep modification times in seconds.
    const auto nextSecond = [] {
        QTest::qWait(1100);
    };
    QVERIFY(storeItem(first, "first"));
    nextSecond();
    QVERIFY(storeItem(second, "second"));
    // Makes sure that the premise holds: had the provider merged the two items, the read below
    // would pass without having to choose.
    QCOMPARE(itemCount(service, key), 2);
    const auto readSecond = JobRunner::read(service, key);
    QCOMPARE(readSecond->error(), NoError);
    QCOMPARE(readSecond->textData(), QStringLiteral("second"));

    nextSecond();
    // Changes the first item and leaves the second alone: its additional "mode" attribute keeps it
    // from being an exact match. The order of the changes is now reversed while the order of
    // creation is not, so a read that went by creation would still give "second".
    QVERIFY(replaceItemSecret(first, "first, changed"));
    const auto readFirst = JobRunner::read(service, key);
    QCOMPARE(readFirst->error(), NoError);
    QCOMPARE(readFirst->textData(), QStringLiteral("first, changed"));
}

void tst_SecretServiceJobs::itemReplacedSinceTheLastJob_data()
{
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<bool>("entry");
    for (const Operation operation : {Operation::Read, Operation::Write, Operation::Delete}) {
        QTest::addRow("%s, secret-tool's item", JobRunner::name(operation)) << operation << true;
        QTest::addRow("%s, another program's item", JobRunner::name(operation)) << operation << false;
    }
}

void tst_SecretServiceJobs::itemReplacedSinceTheLastJob()
{
    // The process remembers the entry's item from the jobs before; another
    // program has removed it and stored its own with the same service and
    // key. The jobs must go by what is there now.
    QFETCH(Operation, operation);
    QFETCH(bool, entry);
    const QString service = QStringLiteral("replaced ") + QString::fromLatin1(QTest::currentDataTag());
    const QString key = QStringLiteral("key");
    // Both a write and a read come first, so that whatever the process keeps of the item from
    // either kind of job is in place before the item is swapped.
    QCOMPARE(JobRunner::write(service, key, "ours", false)->error(), NoError);
    QCOMPARE(JobRunner::read(service, key)->textData(), QStringLiteral("ours"));
    // Done by another process, so the library in this one is not told by its own jobs that the
    // item is gone. The result is ignored, as the count on the next line shows whether the removal
    // worked.
    runSecretTool({QStringLiteral("clear"), QStringLiteral("service"), service, QStringLiteral("key"), key});
    QCOMPARE(itemCount(service, key), 0);
    Attributes attributes {{QStringLiteral("service"), service}, {QStringLiteral("key"), key}};
    if (!entry)
        attributes.insert(QStringLiteral("user"), QStringLiteral("someone"));
    QVERIFY(storeItem(attributes, "theirs"));

    const auto outcome = JobRunner::run(operation, service, key, "newer");
    // Only a read fails: on an item that is no entry.
    QCOMPARE(outcome.error, entry || operation != Operation::Read ? NoError : EntryNotFound);
    // For another program's item the text must be empty: neither "theirs", which is no entry, nor
    // "ours", which would be a remembered value.
    if (outcome.textData)
        QCOMPARE(*outcome.textData, entry ? QStringLiteral("theirs") : QString());
    // The counts are those of the items there now: a write replaces the item of secret-tool (1)
    // but stands beside another program's (2), and a deletion removes the first (0) but not the
    // second (1). A job that went by the remembered item would miss them.
    if (operation == Operation::Write) {
        QCOMPARE(JobRunner::read(service, key)->textData(), QStringLiteral("newer"));
        QCOMPARE(itemCount(service, key), entry ? 1 : 2);
    } else if (operation == Operation::Delete) {
        QCOMPARE(itemCount(service, key), entry ? 0 : 1);
    }
    if (!entry)
        QCOMPARE(itemSecret(attributes), std::optional<QByteArray>("theirs"));
}

void tst_SecretServiceJobs::secretSizeLimit_data()
{
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<bool>("stored");

    // The limit itself is still allowed: 16777216 bytes are stored, 16777217 are refused.
    const qsizetype limit = 16 * 1024 * 1024;
    QTest::newRow("at the limit") << limit << true;
    QTest::newRow("above the limit") << limit + 1 << false;
    // What made the bus drop the connection, and GLib terminate the process.
    QTest::newRow("64 MiB") << qsizetype(64) * 1024 * 1024 << false;
}

void tst_SecretServiceJobs::secretSizeLimit()
{
    QFETCH(qsizetype, size);
    QFETCH(bool, stored);
    const QString service = QStringLiteral("size");
    const QString key = QString::fromLatin1(QTest::currentDataTag());
    // The small value shows what a refused write does to an existing entry: it must stay as it
    // was, which the read below checks for the rows above the limit.
    QCOMPARE(JobRunner::write(service, key, "small", false)->error(), NoError);

    const QByteArray large(size, 'x');
    const auto written = JobRunner::write(service, key, large, true);
    QCOMPARE(written->error(), stored ? NoError : OtherError);
    const auto read = JobRunner::read(service, key);
    QCOMPARE(read->error(), NoError);
    // QVERIFY prints the expression and not the two values, which may be 16 MiB each.
    QVERIFY(read->binaryData() == (stored ? large : QByteArray("small")));
    QCOMPARE(JobRunner::remove(service, key)->error(), NoError);
}

void tst_SecretServiceJobs::concurrentWritesOfOneEntry()
{
    // Two processes write one existing entry at once, as text and as bytes.
    // Each write must succeed, and the entry must then be one of the two.
    const QString service = QStringLiteral("race");
    const QString key = QStringLiteral("entry");
    const QString text = QStringLiteral("text of the first");
    const QByteArray bytes("bytes of the second");
    const int rounds = 12;
    const int writesPerRound = 5;
    // The entry exists from the start, so both processes have an item to replace, and in the first
    // round at least one of them has to change its mode.
    QCOMPARE(JobRunner::write(service, key, "before", false)->error(), NoError);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // No GLib-CRITICAL goes unnoticed.
    environment.insert(QStringLiteral("G_DEBUG"), QStringLiteral("fatal-criticals"));
    for (int round = 0; round < rounds; ++round) {
        QProcess writers[2];
        const QStringList arguments[2] {
            {service, key, QStringLiteral("text"), text, QString::number(writesPerRound)},
            {service, key, QStringLiteral("binary"), QString::fromUtf8(bytes),
             QString::number(writesPerRound)},
        };
        // Both processes are started before either is waited for, so that their writes overlap.
        // Over the test this makes 12 rounds of 2 times 5 writes, 120 in all, for the race to
        // show.
        for (int writer = 0; writer < 2; ++writer) {
            writers[writer].setProcessEnvironment(environment);
            writers[writer].start(QStringLiteral(CONCURRENT_WRITER), arguments[writer]);
        }
        for (QProcess &writer : writers) {
            QVERIFY(writer.waitForFinished(JobRunner::finishLimitMilliseconds));
            QVERIFY2(writer.exitStatus() == QProcess::NormalExit && writer.exitCode() == 0,
                     writer.readAllStandardError().constData());
        }
        const auto read = JobRunner::read(service, key);
        QCOMPARE(read->error(), NoError);
        // The first writer's entry must be right in both forms. One that mixed the two writes,
        // such as the bytes of one under the mode of the other, must not pass as the text of the
        // first.
        const bool first = read->textData() == text && read->binaryData() == text.toUtf8();
        QVERIFY2(first || read->binaryData() == bytes, read->binaryData().constData());
        // Checked after each round: two writers that each overlook the other's item would leave
        // two, and the next round would then start from a different state.
        QCOMPARE(itemCount(service, key), 1);
    }
}

void tst_SecretServiceJobs::writeKilledBeforeEachCall_data()
{
    QTest::addColumn<bool>("existing");
    QTest::addColumn<bool>("binaryBefore");
    QTest::addColumn<bool>("binary");
    QTest::newRow("new entry") << false << false << false;
    QTest::newRow("text, then text") << true << false << false;
    QTest::newRow("text, then bytes") << true << false << true;
    QTest::newRow("bytes, then text") << true << true << false;
}

void tst_SecretServiceJobs::writeKilledBeforeEachCall()
{
    // A process killed at any point of a write leaves the entry whole (the
    // value and the mode of one write: the earlier one or its own) or gone,
    // never listed but unreadable; and the next write makes it whole again.
    QFETCH(bool, existing);
    QFETCH(bool, binaryBefore);
    QFETCH(bool, binary);
    const QString service = QStringLiteral("killed ") + QString::fromLatin1(QTest::currentDataTag());
    const QString key = QStringLiteral("entry");
    const QByteArray before("value before");
    const QByteArray written("value of the killed write");
    // The names that the "mode" attribute holds; the parameter hides the test's own variable, so
    // the same function serves both the earlier write and the killed one.
    const auto modeName = [](bool binary) {
        return binary ? QStringLiteral("Binary") : QStringLiteral("Text");
    };
    const int mostCalls = 20;
    // Each round kills the writer one call later and ends when the writer gets through. For a
    // write of 6 calls, rounds 1 to 6 are killed and round 7 exits normally, which shows that all
    // points have been tried.
    for (int call = 1; call <= mostCalls; ++call) {
        const QString context = QStringLiteral("killed before call %1: ").arg(call);
        // Every round starts from the same state, as the end of the previous one left the value
        // "after" in the entry.
        QCOMPARE(JobRunner::remove(service, key)->error(), NoError);
        if (existing)
            QCOMPARE(JobRunner::write(service, key, before, binaryBefore)->error(), NoError);

        QProcess writer;
        writer.start(QStringLiteral(KILLED_WRITER),
                     {service, key, binary ? QStringLiteral("binary") : QStringLiteral("text"),
                      QString::fromUtf8(written), QString::number(call)});
        QVERIFY(writer.waitForFinished(JobRunner::finishLimitMilliseconds));
        // QProcess reports a process ended by a signal as CrashExit. A writer that was not killed
        // must have exited with 0, so an ordinary error in it is not taken for the kill.
        const bool killed = writer.exitStatus() == QProcess::CrashExit;
        QVERIFY2(killed || writer.exitCode() == 0, writer.readAllStandardError().constData());

        // KWallet now and then loses the secret of an item whose creator is
        // killed just after CreateItem's reply (about one kill in 60 there):
        // the item reads back empty, which the library reports as AccessError.
        bool lostByKWallet = false;
        // Looks at each item past the library, as a kill between creating the new item and
        // removing the old one may leave two. Each must be whole by itself: in "text, then bytes"
        // that is Text with "value before" or Binary with the killed write's value, while Binary
        // with "value before" fails.
        for (const auto &[mode, secret] : entryItems(service, key)) {
            const bool whole = (existing && mode == modeName(binaryBefore) && secret == before)
                || (mode == modeName(binary) && secret == written);
            lostByKWallet |= !whole && secret.isEmpty() && provider() == QLatin1String("kwallet");
            QVERIFY2(whole || lostByKWallet,
                     qPrintable(context + mode + QLatin1Char(' ') + QString::fromUtf8(secret)));
        }
        // Read and list must agree on what is left. Either the read gives one of the two values
        // and the list has just this key, or the entry is not found and the list is empty.
        const auto read = JobRunner::read(service, key);
        const auto list = JobRunner::list(service);
        QCOMPARE(list->error(), NoError);
        if (read->error() == NoError) {
            QVERIFY2((existing && read->binaryData() == before) || read->binaryData() == written,
                     qPrintable(context + QString::fromUtf8(read->binaryData())));
            QVERIFY2(list->keys() == QStringList(key), qPrintable(context + list->keys().join(u',')));
        } else if (lostByKWallet) {
            QVERIFY2(read->error() == AccessError, qPrintable(context + read->errorString()));
        } else {
            QVERIFY2(read->error() == EntryNotFound, qPrintable(context + read->errorString()));
            QVERIFY2(list->keys().isEmpty(), qPrintable(context + list->keys().join(u',')));
        }
        // The next write must succeed whatever the kill left, and clear it up: two leftover items
        // have to become one again.
        QCOMPARE(JobRunner::write(service, key, "after", false)->error(), NoError);
        QCOMPARE(itemCount(service, key), 1);
        QCOMPARE(JobRunner::read(service, key)->textData(), QStringLiteral("after"));
        if (!killed) {
            // A writer that gets through in round 1 made no call before which it could be killed,
            // so nothing would have been tested.
            QVERIFY2(call > 1, "the write made no call");
            return;
        }
    }
    QFAIL("the write was still making calls");
}

void tst_SecretServiceJobs::restartFromFinishedSlot_data()
{
    QTest::addColumn<Operation>("operation");
    QTest::newRow("write") << Operation::Write;
    QTest::newRow("read") << Operation::Read;
}

void tst_SecretServiceJobs::restartFromFinishedSlot()
{
    // The usual retry: an auto-deleting job started again from its own
    // finished slot runs again, and every start emits finished once.
    QFETCH(Operation, operation);
    const QString service = QStringLiteral("restart");
    const QString key = QStringLiteral("key");
    QCOMPARE(JobRunner::write(service, key, "data", false)->error(), NoError);

    // Taken out of its owning pointer, as the job deletes itself: with two owners it would be
    // deleted twice. The QPointer on the next line tells when it is gone.
    Job *job = JobRunner::make(operation, service, key, "written again").release();
    QPointer<Job> guard(job);
    QList<Error> errors;
    connect(job, &Job::finished, this, [&errors](Job *finished) {
        // Appended before the size is tested, so the size is 1 in the first run alone. The job
        // starts again then, and in its second run the slot merely records the error, which ends
        // the chain.
        errors.append(finished->error());
        if (errors.size() == 1)
            finished->start();
    });
    job->start();
    // Also ends when the job is deleted too early, after its first run: the comparison of the
    // errors then fails at once instead of after the whole time limit. The pause that follows
    // gives a third signal time to show.
    QTRY_VERIFY_WITH_TIMEOUT(errors.size() == 2 || guard.isNull(), JobRunner::finishLimitMilliseconds);
    QTest::qWait(100);
    QCOMPARE(errors, QList<Error>({NoError, NoError}));
    // Deleted once its last run has finished.
    QTRY_VERIFY(guard.isNull());
}

tst_SecretServiceJobs::Attributes tst_SecretServiceJobs::providerAttributesLeftOut(GHashTable *itemAttributes,
                                                                                   const Attributes &stored)
{
    // GNOME Keyring may add a generic schema to an item stored without one;
    // KeePassXC adds its entries' fields to every item.
    const QStringList added {QStringLiteral("xdg:schema"), QStringLiteral("Title"),
                             QStringLiteral("UserName"),   QStringLiteral("URL"),
                             QStringLiteral("Notes"),      QStringLiteral("Uuid"),
                             QStringLiteral("Path"),       QStringLiteral("FDO_SECRETS_CONTENT_TYPE")};
    Attributes attributes;
    GHashTableIter iterator;
    gpointer name = nullptr;
    gpointer value = nullptr;
    g_hash_table_iter_init(&iterator, itemAttributes);
    while (g_hash_table_iter_next(&iterator, &name, &value)) {
        const QString attribute = QString::fromUtf8(static_cast<const char *>(name));
        // Two examples: an item stored without a schema that comes back with "xdg:schema" is
        // compared without it, but one stored with a schema keeps it, so a changed schema shows. A
        // name that is neither stored nor in the list, such as "user", is kept and makes the
        // comparison fail.
        if (stored.contains(attribute) || !added.contains(attribute))
            attributes.insert(attribute, QString::fromUtf8(static_cast<const char *>(value)));
    }
    return attributes;
}

QString tst_SecretServiceJobs::provider()
{
    // Unset and empty come to the same here, as both give an empty string.
    const QString name = qEnvironmentVariable("CREDVAULT_SECRET_PROVIDER");
    return name.isEmpty() ? QStringLiteral("gnome-keyring") : name;
}

int tst_SecretServiceJobs::itemCount(const QString &service, const QString &key)
{
    // This table has no functions to free its contents: it merely points into the two byte arrays
    // below, which must therefore live until it is released.
    GHashTable *attributes = g_hash_table_new(g_str_hash, g_str_equal);
    const QByteArray serviceUtf8 = service.toUtf8();
    const QByteArray keyUtf8 = key.toUtf8();
    g_hash_table_insert(attributes, const_cast<char *>("service"),
                        const_cast<char *>(serviceUtf8.constData()));
    g_hash_table_insert(attributes, const_cast<char *>("key"), const_cast<char *>(keyUtf8.constData()));
    GError *error = nullptr;
    // No session is asked for, as counting items transfers no secrets.
    SecretService *secretService = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (!secretService) {
        g_error_free(error);
        g_hash_table_unref(attributes);
        return -1;
    }
    // Without SECRET_SEARCH_ALL just the first match would come back and the count could not
    // exceed 1. No schema is given, so items match whatever their schema is.
    GList *items =
        secret_service_search_sync(secretService, nullptr, attributes, SECRET_SEARCH_ALL, nullptr, &error);
    const int count = error ? -1 : int(g_list_length(items));
    g_clear_error(&error);
    g_list_free_full(items, g_object_unref);
    g_object_unref(secretService);
    g_hash_table_unref(attributes);
    return count;
}

bool tst_SecretServiceJobs::storeItem(const Attributes &attributes, const QByteArray &secret)
{
    GError *error = nullptr;
    // The secret is sent along with the new item, and libsecret needs a session with the provider
    // for that.
    SecretService *secretService = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    SecretCollection *collection = secretService
        ? secret_collection_for_alias_sync(secretService, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE,
                                           nullptr, &error)
        : nullptr;
    // The table owns copies of the strings: the results of toUtf8() are temporaries that are gone
    // at the end of each insertion.
    GHashTable *table = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
        g_hash_table_insert(table, g_strdup(it.key().toUtf8().constData()),
                            g_strdup(it.value().toUtf8().constData()));
    SecretValue *value = secret_value_new(secret.constData(), secret.size(), "text/plain");
    // No schema is passed, so the item has one only if "xdg:schema" is among the attributes.
    // SECRET_ITEM_CREATE_NONE instead of the replace flag keeps items with equal attributes in
    // place.
    SecretItem *item = collection ? secret_item_create_sync(collection, nullptr, table, "another program's",
                                                            value, SECRET_ITEM_CREATE_NONE, nullptr, &error)
                                  : nullptr;
    if (error)
        qWarning() << error->message;
    g_clear_error(&error);
    secret_value_unref(value);
    g_hash_table_unref(table);
    // Has to be noted before the next line, which sets the pointer to null.
    const bool stored = item;
    g_clear_object(&item);
    g_clear_object(&collection);
    g_clear_object(&secretService);
    return stored;
}

QList<SecretItem *> tst_SecretServiceJobs::exactItems(const Attributes &attributes, bool loadSecrets)
{
    GError *error = nullptr;
    SecretService *secretService = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (!secretService) {
        g_clear_error(&error);
        return {};
    }
    GHashTable *table = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
        g_hash_table_insert(table, g_strdup(it.key().toUtf8().constData()),
                            g_strdup(it.value().toUtf8().constData()));
    // Secrets are loaded just on request: itemSecret() needs them, replaceItemSecret() does not.
    const auto flags = SecretSearchFlags(SECRET_SEARCH_ALL | (loadSecrets ? SECRET_SEARCH_LOAD_SECRETS : 0));
    GList *items = secret_service_search_sync(secretService, nullptr, table, flags, nullptr, &error);
    g_clear_error(&error);
    QList<SecretItem *> exact;
    for (GList *node = items; node; node = node->next) {
        auto *item = static_cast<SecretItem *>(node->data);
        GHashTable *itemAttributes = secret_item_get_attributes(item);
        // The search also returns items that have more attributes than asked for, so these are
        // sorted out here. For service and key alone it would find an item with "mode" as well,
        // which is not equal and is left out.
        if (providerAttributesLeftOut(itemAttributes, attributes) == attributes)
            exact.append(SECRET_ITEM(g_object_ref(item)));
        g_hash_table_unref(itemAttributes);
    }
    // Drops the list's own references. The items in the result survive this through the additional
    // one taken above, which the caller has to release.
    g_list_free_full(items, g_object_unref);
    g_hash_table_unref(table);
    g_object_unref(secretService);
    return exact;
}

QList<std::pair<QString, QByteArray>> tst_SecretServiceJobs::entryItems(const QString &service,
                                                                        const QString &key)
{
    QList<std::pair<QString, QByteArray>> found;
    GError *error = nullptr;
    SecretService *secretService = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    // Without a service the list is empty, the same as for an entry that has no items.
    if (!secretService) {
        g_clear_error(&error);
        return found;
    }
    const QByteArray serviceUtf8 = service.toUtf8();
    const QByteArray keyUtf8 = key.toUtf8();
    GHashTable *attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char *>("service"),
                        const_cast<char *>(serviceUtf8.constData()));
    g_hash_table_insert(attributes, const_cast<char *>("key"), const_cast<char *>(keyUtf8.constData()));
    GList *items = secret_service_search_sync(
        secretService, nullptr, attributes, SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS),
        nullptr, &error);
    g_clear_error(&error);
    for (GList *node = items; node; node = node->next) {
        auto *item = static_cast<SecretItem *>(node->data);
        GHashTable *itemAttributes = secret_item_get_attributes(item);
        // The lookup gives a pointer into the table, so the text is converted before the table is
        // released. An item without the attribute gives null, which becomes an empty string.
        const QString mode =
            QString::fromUtf8(static_cast<const char *>(g_hash_table_lookup(itemAttributes, "mode")));
        g_hash_table_unref(itemAttributes);
        QByteArray secret;
        if (SecretValue *value = secret_item_get_secret(item)) {
            gsize size = 0;
            const gchar *bytes = secret_value_get(value, &size);
            // Built with the size, so a NUL within the secret doesn't end it, and as a copy, since
            // the bytes belong to the value released on the next line. An item whose secret was
            // not loaded stays in the result with an empty one.
            secret = QByteArray(bytes, qsizetype(size));
            secret_value_unref(value);
        }
        found.append({mode, secret});
    }
    g_list_free_full(items, g_object_unref);
    g_hash_table_unref(attributes);
    g_object_unref(secretService);
    return found;
}

std::optional<QByteArray> tst_SecretServiceJobs::itemSecret(const Attributes &attributes)
{
    std::optional<QByteArray> secret;
    for (SecretItem *item : exactItems(attributes, true)) {
        if (SecretValue *value = secret_item_get_secret(item)) {
            gsize size = 0;
            const gchar *bytes = secret_value_get(value, &size);
            secret = QByteArray(bytes, qsizetype(size));
            secret_value_unref(value);
        }
        // Outside the condition, as the reference from exactItems() has to be released for items
        // without a secret too.
        g_object_unref(item);
    }
    return secret;
}

bool tst_SecretServiceJobs::replaceItemSecret(const Attributes &attributes, const QByteArray &secret)
{
    bool replaced = false;
    SecretValue *value = secret_value_new(secret.constData(), secret.size(), "text/plain");
    for (SecretItem *item : exactItems(attributes, false)) {
        GError *error = nullptr;
        // The call stands to the left of ||, so it is made for each item; with the operands
        // swapped, the first success would keep the remaining items from being changed.
        replaced = secret_item_set_secret_sync(item, value, nullptr, &error) || replaced;
        if (error)
            qWarning() << error->message;
        g_clear_error(&error);
        g_object_unref(item);
    }
    secret_value_unref(value);
    return replaced;
}

QByteArray tst_SecretServiceJobs::runSecretTool(const QStringList &arguments, const QByteArray &input)
{
    // KWallet refuses one in 256 of the session keys that libsecret offers,
    // and secret-tool then fails; the library opens another session.
    const int attempts = provider() == QLatin1String("kwallet") ? 3 : 1;
    QByteArray result;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        result = runSecretToolOnce(arguments, input);
        // The prefix has to match the text that runSecretToolOnce() gives for a timeout or a
        // non-zero exit code. A tool that did not start is not tried again, and after the last
        // attempt the failure text is returned as the result.
        if (!result.startsWith("secret-tool failed"))
            break;
    }
    return result;
}

QByteArray tst_SecretServiceJobs::runSecretToolOnce(const QStringList &arguments, const QByteArray &input)
{
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"), arguments);
    if (!tool.waitForStarted())
        return "secret-tool did not start";
    tool.write(input);
    // secret-tool reads the secret for a store up to the end of its input, so the channel must be
    // closed for it to go on.
    tool.closeWriteChannel();
    // The exit code is looked at only once the process has finished in time, as it means nothing
    // before that.
    if (!tool.waitForFinished(JobRunner::finishLimitMilliseconds) || tool.exitCode() != 0)
        return "secret-tool failed: " + tool.readAllStandardError();
    return tool.readAllStandardOutput();
}

// The jobs need an event loop but no display, so the test runs on a QCoreApplication.
QTEST_GUILESS_MAIN(tst_SecretServiceJobs)
#include "tst_secretservicejobs.moc"
