// SPDX-License-Identifier: BSD-3-Clause
#include "credvault.h"
#include "jobrunner.h"

#include <libsecret/secret.h>

#include <QProcess>
#include <QTest>

using namespace Credvault;

// The jobs against a real Secret Service: the private keyring that
// with-keyring.sh sets up.
class tst_SecretServiceJobs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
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
    void listAndDeleteAll();

private:
    static int itemCount(const QString &service, const QString &key);
    static QByteArray runSecretTool(const QStringList &arguments, const QByteArray &input = {});
};

void tst_SecretServiceJobs::initTestCase()
{
    QVERIFY2(qEnvironmentVariableIsSet("CREDVAULT_KEYRING_SESSION"),
             "run through with-keyring.sh, never against the user's own keyring");
    QVERIFY(isAvailable());
}

void tst_SecretServiceJobs::roundTrip_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("binary");

    QByteArray allBytes;
    QByteArray allBytesReversed;
    for (int value = 0; value < 256; ++value) {
        allBytes.append(char(value));
        allBytesReversed.prepend(char(value));
    }
    QTest::newRow("text") << QByteArrayLiteral("correct horse \xe2\x9c\x93 battery") << false;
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
    const QString key = QString::fromLatin1(QTest::currentDataTag());

    const auto written = JobRunner::write(service, key, data, binary);
    QCOMPARE(written->error(), NoError);

    const auto read = JobRunner::read(service, key);
    QCOMPARE(read->error(), NoError);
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
    QFETCH(QString, firstService);
    QFETCH(QString, firstKey);
    QFETCH(QString, secondService);
    QFETCH(QString, secondKey);

    QCOMPARE(JobRunner::write(firstService, firstKey, "first", false)->error(), NoError);
    QCOMPARE(JobRunner::write(secondService, secondKey, "second", false)->error(), NoError);
    QCOMPARE(JobRunner::read(firstService, firstKey)->textData(), QStringLiteral("first"));
    QCOMPARE(JobRunner::read(secondService, secondKey)->textData(), QStringLiteral("second"));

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
    QCOMPARE(JobRunner::write(service, key, QByteArray("\x00\xff", 2), true)->error(), NoError);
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
    runSecretTool({QStringLiteral("store"), QStringLiteral("--label=X"), QStringLiteral("service"), service,
                   QStringLiteral("key"), key},
                  "stored by secret-tool \xc3\xa9");
    const auto read = JobRunner::read(service, key);
    QCOMPARE(read->error(), NoError);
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

    for (int eventsBeforeDelete = 0; eventsBeforeDelete < 4; ++eventsBeforeDelete) {
        auto *job = new ReadPasswordJob(service);
        job->setKey(QStringLiteral("key"));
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

void tst_SecretServiceJobs::listAndDeleteAll()
{
    const QString service = QStringLiteral("all of a service");
    const QList<QByteArray> written {"", "a", "b/c", "z"};
    for (const QByteArray &key : written)
        QCOMPARE(JobRunner::write(service, QString::fromUtf8(key), "value of " + key, false)->error(),
                 NoError);
    // A second item of "a", such as an older one that a write could not
    // remove, an entry stored by secret-tool, and items that are no entries of
    // the service: one without a key, one of a service whose name begins alike.
    runSecretTool({QStringLiteral("store"), QStringLiteral("--label=older"), QStringLiteral("service"),
                   service, QStringLiteral("key"), QStringLiteral("a")},
                  "older value of a");
    runSecretTool({QStringLiteral("store"), QStringLiteral("--label=X"), QStringLiteral("service"), service,
                   QStringLiteral("key"), QStringLiteral("m")},
                  "value of m");
    runSecretTool({QStringLiteral("store"), QStringLiteral("--label=no key"), QStringLiteral("service"),
                   service, QStringLiteral("user"), QStringLiteral("someone")},
                  "no entry");
    const QString neighbour = service + QStringLiteral("/a");
    QCOMPARE(JobRunner::write(neighbour, QStringLiteral("b"), "neighbour's", false)->error(), NoError);
    const QStringList entries {QString(), QStringLiteral("a"), QStringLiteral("b/c"), QStringLiteral("m"),
                               QStringLiteral("z")};

    const auto list = JobRunner::list(service);
    QCOMPARE(list->error(), NoError);
    QCOMPARE(list->keys(), entries);

    const auto removeAll = JobRunner::removeAll(service);
    QCOMPARE(removeAll->error(), NoError);
    QCOMPARE(removeAll->keys(), entries);
    QCOMPARE(itemCount(service, QStringLiteral("a")), 0);
    QVERIFY(JobRunner::list(service)->keys().isEmpty());
    QCOMPARE(runSecretTool({QStringLiteral("lookup"), QStringLiteral("service"), service,
                            QStringLiteral("user"), QStringLiteral("someone")}),
             QByteArray("no entry"));
    QCOMPARE(JobRunner::read(neighbour, QStringLiteral("b"))->textData(), QStringLiteral("neighbour's"));

    // Nothing to list or remove is a success.
    const auto again = JobRunner::removeAll(service);
    QCOMPARE(again->error(), NoError);
    QVERIFY(again->keys().isEmpty());
}

int tst_SecretServiceJobs::itemCount(const QString &service, const QString &key)
{
    GHashTable *attributes = g_hash_table_new(g_str_hash, g_str_equal);
    const QByteArray serviceUtf8 = service.toUtf8();
    const QByteArray keyUtf8 = key.toUtf8();
    g_hash_table_insert(attributes, const_cast<char *>("service"),
                        const_cast<char *>(serviceUtf8.constData()));
    g_hash_table_insert(attributes, const_cast<char *>("key"), const_cast<char *>(keyUtf8.constData()));
    GError *error = nullptr;
    SecretService *secretService = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (!secretService) {
        g_error_free(error);
        g_hash_table_unref(attributes);
        return -1;
    }
    GList *items =
        secret_service_search_sync(secretService, nullptr, attributes, SECRET_SEARCH_ALL, nullptr, &error);
    const int count = error ? -1 : int(g_list_length(items));
    g_clear_error(&error);
    g_list_free_full(items, g_object_unref);
    g_object_unref(secretService);
    g_hash_table_unref(attributes);
    return count;
}

QByteArray tst_SecretServiceJobs::runSecretTool(const QStringList &arguments, const QByteArray &input)
{
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"), arguments);
    if (!tool.waitForStarted())
        return "secret-tool did not start";
    tool.write(input);
    tool.closeWriteChannel();
    if (!tool.waitForFinished(JobRunner::finishLimitMilliseconds) || tool.exitCode() != 0)
        return "secret-tool failed: " + tool.readAllStandardError();
    return tool.readAllStandardOutput();
}

QTEST_GUILESS_MAIN(tst_SecretServiceJobs)
#include "tst_secretservicejobs.moc"
