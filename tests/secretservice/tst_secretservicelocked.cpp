// SPDX-License-Identifier: BSD-3-Clause
#include "busmonitor.h"
#include "credvault.h"
#include "jobrunner.h"

#include <libsecret/secret.h>

#include <QTest>

using namespace Credvault;
using JobRunner::Operation;

// The jobs once the default collection has been locked. Unlocking it takes the
// keyring's prompt, which cannot be shown here (there is no display): the
// prompt ends as dismissed, and the jobs must report that, not wait. Each job
// must ask, a write of a new entry and a list too: a locked collection may
// hide its items, so a list that did not unlock would be short.
class tst_SecretServiceLocked : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void jobsFailWithAccessError_data();
    void jobsFailWithAccessError();
};

// Stores an entry while the collection is still open, then locks the collection through libsecret,
// so that the rows for the key "stored" meet an entry that exists behind the lock. A failed check
// here keeps the test rows from running.
void tst_SecretServiceLocked::initTestCase()
{
    // Comes before all else, because the steps after it write to the default collection of
    // whatever keyring the session offers and lock it.
    QVERIFY2(qEnvironmentVariableIsSet("CREDVAULT_KEYRING_SESSION"),
             "run through with-keyring.sh, never against the user's own keyring");
    const auto stored =
        JobRunner::write(QStringLiteral("locked"), QStringLiteral("stored"), "before locking", false);
    QVERIFY2(stored->error() == NoError, qPrintable(stored->errorString()));

    GError *error = nullptr;
    SecretService *secretService = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    QVERIFY2(secretService, error ? error->message : "");
    SecretCollection *collection = secret_collection_for_alias_sync(secretService, SECRET_COLLECTION_DEFAULT,
                                                                    SECRET_COLLECTION_NONE, nullptr, &error);
    // The lookup can return null without setting an error, when no collection has the default
    // alias, hence the text to fall back on.
    QVERIFY2(collection, error ? error->message : "no default collection");
    // This list borrows the collection, so it is freed without its element and the collection is
    // released on its own. The list of locked objects holds references of its own, which are
    // dropped along with it.
    GList *objects = g_list_append(nullptr, collection);
    GList *locked = nullptr;
    const int count = secret_service_lock_sync(secretService, objects, nullptr, &locked, &error);
    g_list_free_full(locked, g_object_unref);
    g_list_free(objects);
    g_object_unref(collection);
    g_object_unref(secretService);
    // Checked after the releases, since a failing QVERIFY2 returns from the function at once. One
    // object was passed in, so a count of 1 means that it was locked.
    QVERIFY2(count == 1, error ? error->message : "the collection was not locked");
}

void tst_SecretServiceLocked::jobsFailWithAccessError_data()
{
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<QString>("key");

    QTest::newRow("read a stored entry") << Operation::Read << "stored";
    QTest::newRow("write a new entry") << Operation::Write << "new";
    QTest::newRow("write over a stored entry") << Operation::Write << "stored";
    QTest::newRow("delete a stored entry") << Operation::Delete << "stored";
    QTest::newRow("delete all entries") << Operation::DeleteAll << QString();
    QTest::newRow("list entries") << Operation::List << QString();
}

void tst_SecretServiceLocked::jobsFailWithAccessError()
{
    QFETCH(Operation, operation);
    QFETCH(QString, key);
    const QString service = QStringLiteral("locked");

    const QString provider = qEnvironmentVariable("CREDVAULT_SECRET_PROVIDER");
    if (!provider.isEmpty() && provider != QLatin1String("gnome-keyring"))
        QSKIP("After a lock, KeePassXC and KWallet wait on an unlock dialog that nothing answers headless: "
              "tst_secretservicestates deletes the waiting job instead");
    const BusMonitor monitor;
    QVERIFY(monitor.isMonitoring());
    const auto outcome = JobRunner::run(operation, service, key, "after locking");
    QCOMPARE(outcome.error, AccessError);
    QVERIFY(!outcome.errorString.isEmpty());
    qInfo() << outcome.errorString;
    QTRY_COMPARE(monitor.count("Service.Unlock"), 1);
}

QTEST_GUILESS_MAIN(tst_SecretServiceLocked)
#include "tst_secretservicelocked.moc"
