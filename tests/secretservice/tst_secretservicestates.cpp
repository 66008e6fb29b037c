// SPDX-License-Identifier: BSD-3-Clause
#include "busmonitor.h"
#include "credvault.h"
#include "jobrunner.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QProcess>
#include <QTest>
#include <QTimer>

using namespace Credvault;
using JobRunner::Operation;

// The jobs across the provider's states: a process that has yet to connect,
// restarted under a running process, loaded locked from disk, locked with a
// prompt that nobody answers, stopped before it saved. with-keyring.sh gives
// the commands that change the state.
class tst_SecretServiceStates : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    // First: it needs a process that has not connected to the bus yet.
    void firstJobDeletedWhileConnecting();
    void afterRestart_data();
    void afterRestart();
    void idleThroughARestart_data();
    void idleThroughARestart();
    void lockedFromDisk_data();
    void lockedFromDisk();
    void deletingAWaitingJobDismissesItsPrompt_data();
    void deletingAWaitingJobDismissesItsPrompt();
    void afterAStopBeforeSaving();
    // Last: it leaves KWallet's wallet closed.
    void walletClosedDuringARead();

private:
    /// Runs one of with-keyring.sh's commands on the provider; with
    /// loopRunning, the event loop runs until it is done.
    static bool provider(const char *command, const QStringList &options = {}, bool loopRunning = false);
    static QString providerName() { return qEnvironmentVariable("CREDVAULT_SECRET_PROVIDER"); }
    QString service;
};

void tst_SecretServiceStates::initTestCase()
{
    QVERIFY2(qEnvironmentVariableIsSet("CREDVAULT_KEYRING_SESSION"),
             "run through with-keyring.sh, never against the user's own keyring");
    QVERIFY(qEnvironmentVariableIsSet("CREDVAULT_PROVIDER_RESTART"));
}

void tst_SecretServiceStates::init()
{
    service = QStringLiteral("states ") + QString::fromLatin1(QTest::currentTestFunction()) + QLatin1Char(' ')
        + QString::fromLatin1(QTest::currentDataTag());
}

bool tst_SecretServiceStates::provider(const char *command, const QStringList &options, bool loopRunning)
{
    QStringList arguments = QProcess::splitCommand(qEnvironmentVariable(command)) + options;
    if (arguments.isEmpty())
        return false;
    const QString program = arguments.takeFirst();
    if (!loopRunning)
        return QProcess::execute(program, arguments) == 0;
    QProcess process;
    process.start(program, arguments);
    QDeadlineTimer deadline(60000);
    while (process.state() != QProcess::NotRunning && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return process.state() == QProcess::NotRunning && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

void tst_SecretServiceStates::firstJobDeletedWhileConnecting()
{
    // The process's first jobs go while they connect: as they ask GLib for
    // the bus connection, which the jobs after them share, and as they open
    // their session. A job that has not connected leaves nothing to share, so
    // each of them connects anew. They are deleted from the event loop, as
    // an application's slot or timer deletes a job: none may finish as it
    // goes, and the jobs after them must connect all the same.
    const BusMonitor monitor;
    QVERIFY(monitor.isMonitoring());
    for (const bool sessionAsked : {false, true}) {
        QPointer<ReadPasswordJob> gone = new ReadPasswordJob(service);
        gone->setKey(QStringLiteral("k"));
        bool finished = false;
        connect(gone, &Job::finished, this, [&finished] { finished = true; });
        const int sessionsBefore = monitor.count("Service.OpenSession");
        gone->start();
        // Its turn: it asks for the connection; then, while the provider
        // works on the session, nothing more of its own.
        QCoreApplication::processEvents();
        QDeadlineTimer deadline(10000);
        while (sessionAsked && monitor.count("Service.OpenSession") == sessionsBefore && !finished
               && !deadline.hasExpired())
            QCoreApplication::processEvents();
        QVERIFY(!finished);
        QTimer::singleShot(0, this, [gone] { delete gone.data(); });
        QTRY_VERIFY(gone.isNull());
        QTest::qWait(50);
        QVERIFY2(!finished, sessionAsked ? "deleted while opening its session" : "deleted while connecting");
    }
    for (const Operation operation : {Operation::Write, Operation::Read, Operation::List}) {
        const auto outcome = JobRunner::run(operation, service, QStringLiteral("k"), "written after");
        QVERIFY2(outcome.error == NoError,
                 qPrintable(QLatin1String(JobRunner::name(operation)) + QLatin1String(": ")
                            + outcome.errorString));
    }
}

void tst_SecretServiceStates::afterRestart_data()
{
    QTest::addColumn<Operation>("operation");
    // What a read gives afterwards; none: the entry is gone.
    QTest::addColumn<QString>("readAfter");
    const QString before = QStringLiteral("before");
    QTest::newRow("read") << Operation::Read << before;
    QTest::newRow("write") << Operation::Write << QStringLiteral("written after");
    QTest::newRow("delete") << Operation::Delete << QString();
    QTest::newRow("list") << Operation::List << before;
    QTest::newRow("delete all") << Operation::DeleteAll << QString();
}

void tst_SecretServiceStates::afterRestart()
{
    // The process's connection, and its encrypted session, belong to the
    // provider that was there before: each job must work on the new one.
    QFETCH(Operation, operation);
    QFETCH(QString, readAfter);
    const QString key = QStringLiteral("k");
    QCOMPARE(JobRunner::write(service, key, "before", false)->error(), NoError);
    QVERIFY(provider("CREDVAULT_PROVIDER_RESTART"));

    const auto outcome = JobRunner::run(operation, service, key, "written after");
    QVERIFY2(outcome.error == NoError, qPrintable(outcome.errorString));
    const auto read = JobRunner::read(service, key);
    if (readAfter.isNull())
        QCOMPARE(read->error(), EntryNotFound);
    else
        QCOMPARE(read->textData(), readAfter);
    if (operation == Operation::List)
        QCOMPARE(outcome.keys.value_or(QStringList()), QStringList(key));
}

void tst_SecretServiceStates::idleThroughARestart_data()
{
    QTest::addColumn<bool>("loopRunsMeanwhile");
    QTest::newRow("event loop running meanwhile") << true;
    QTest::newRow("event loop running after it") << false;
}

void tst_SecretServiceStates::idleThroughARestart()
{
    // An application keeps the process's connection from one job to the
    // next, and its event loop runs while the provider restarts: what the
    // new provider announces as it starts (KeePassXC: CollectionCreated)
    // reaches that connection before anything else is known of the new one.
    QFETCH(bool, loopRunsMeanwhile);
    const QString key = QStringLiteral("k");
    QCOMPARE(JobRunner::write(service, key, "before", false)->error(), NoError);
    QVERIFY(provider("CREDVAULT_PROVIDER_RESTART", {}, loopRunsMeanwhile));
    QTest::qWait(500);

    const auto read = JobRunner::read(service, key);
    QVERIFY2(read->error() == NoError, qPrintable(read->errorString()));
    QCOMPARE(read->textData(), QStringLiteral("before"));
}

void tst_SecretServiceStates::lockedFromDisk_data()
{
    QTest::addColumn<Operation>("operation");
    // What the job leaves when it gets through: the keys, and the value of
    // "a" (none: deleted).
    QTest::addColumn<QStringList>("keysLeft");
    QTest::addColumn<QString>("valueOfALeft");
    const QStringList both {QStringLiteral("a"), QStringLiteral("b")};
    const QString before = QStringLiteral("before");
    QTest::newRow("read") << Operation::Read << both << before;
    QTest::newRow("write") << Operation::Write << both << QStringLiteral("written after");
    QTest::newRow("delete") << Operation::Delete << QStringList(QStringLiteral("b")) << QString();
    QTest::newRow("list") << Operation::List << both << before;
    QTest::newRow("delete all") << Operation::DeleteAll << QStringList() << QString();
}

void tst_SecretServiceStates::lockedFromDisk()
{
    // Loaded locked, a collection may hide its items from a search: a job
    // must unlock it, or fail, and never report success over what it did not see.
    QFETCH(Operation, operation);
    QFETCH(QStringList, keysLeft);
    QFETCH(QString, valueOfALeft);
    if (providerName() == QLatin1String("keepassxc"))
        QSKIP("KeePassXC's locked database makes every search wait on its unlock dialog, which nothing "
              "answers headless: deletingAWaitingJobDismissesItsPrompt covers that state");
    const QStringList keys {QStringLiteral("a"), QStringLiteral("b")};
    for (const QString &key : keys)
        QCOMPARE(JobRunner::write(service, key, "before", false)->error(), NoError);
    QVERIFY(provider("CREDVAULT_PROVIDER_RESTART", {QStringLiteral("--locked")}));

    const auto outcome = JobRunner::run(operation, service, QStringLiteral("a"), "written after");
    qInfo() << outcome.error << outcome.errorString;
    // GNOME Keyring dismisses the unlock prompt here (no prompter runs);
    // KWallet unlocks without a dialog.
    const bool unlocks = providerName() == QLatin1String("kwallet");
    QCOMPARE(outcome.error, unlocks ? NoError : AccessError);
    if (outcome.keys)
        QCOMPARE(*outcome.keys, unlocks ? keys : QStringList());

    QVERIFY(provider("CREDVAULT_PROVIDER_RESTART"));
    // A job that did not get through changed nothing.
    const QString valueOfA = unlocks ? valueOfALeft : QStringLiteral("before");
    const auto readA = JobRunner::read(service, QStringLiteral("a"));
    qInfo() << "after the restart:" << readA->error() << readA->errorString();
    QCOMPARE(readA->error(), valueOfA.isNull() ? EntryNotFound : NoError);
    if (!valueOfA.isNull())
        QCOMPARE(readA->textData(), valueOfA);
    QCOMPARE(JobRunner::list(service)->keys(), unlocks ? keysLeft : keys);
}

void tst_SecretServiceStates::deletingAWaitingJobDismissesItsPrompt_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::newRow("deleted") << false;
    QTest::newRow("cancelled") << true;
}

void tst_SecretServiceStates::deletingAWaitingJobDismissesItsPrompt()
{
    // Jobs run one at a time: deleting (or cancelling) the one that waits on a
    // prompt must dismiss the prompt, store nothing, and let the next job
    // start. A cancelled job finishes once, with Cancelled.
    QFETCH(bool, cancel);
    if (providerName() == QLatin1String("gnome-keyring") || providerName().isEmpty())
        QSKIP("GNOME Keyring without a prompter dismisses an unlock prompt at once: no prompt waits");
    const QString key = QStringLiteral("k");
    QCOMPARE(JobRunner::write(service, key, "before", false)->error(), NoError);
    QVERIFY(provider("CREDVAULT_PROVIDER_LOCK"));
    const BusMonitor monitor;
    QVERIFY(monitor.isMonitoring());

    QPointer<WritePasswordJob> waiting = new WritePasswordJob(service);
    waiting->setKey(key);
    waiting->setTextData(QStringLiteral("never stored"));
    auto *next = new ReadPasswordJob(service);
    next->setKey(key);
    QList<Error> waitingErrors;
    QList<Error> nextErrors;
    connect(waiting, &Job::finished, this,
            [&waitingErrors](Job *job) { waitingErrors.append(job->error()); });
    connect(next, &Job::finished, this, [&nextErrors](Job *job) { nextErrors.append(job->error()); });
    waiting->start();
    next->start();
    // KWallet shows its prompt; KeePassXC's search itself waits on its dialog.
    const auto prompts = [&monitor] {
        return monitor.count("Prompt.Prompt");
    };
    QTRY_VERIFY_WITH_TIMEOUT(prompts() == 1 || monitor.count("Service.SearchItems") == 1, 10000);
    QTest::qWait(1000);
    QVERIFY(waitingErrors.isEmpty());
    const int searchesBefore = monitor.count("Service.SearchItems");
    const int promptsBefore = prompts();
    if (cancel)
        waiting->cancel();
    else
        delete waiting;
    QTRY_COMPARE(monitor.count("Prompt.Dismiss"), promptsBefore);
    if (cancel) {
        QTRY_VERIFY(waiting.isNull());
        QCOMPARE(waitingErrors, QList<Error> {Cancelled});
    }
    // The next job starts, and waits in its turn.
    QTRY_VERIFY_WITH_TIMEOUT(monitor.count("Service.SearchItems") > searchesBefore, 10000);
    QTest::qWait(500);
    const int nextPrompts = prompts() - promptsBefore;
    if (cancel) {
        next->cancel();
        QTRY_COMPARE(nextErrors, QList<Error> {Cancelled});
    } else {
        delete next;
    }
    QTRY_COMPARE(monitor.count("Prompt.Dismiss"), promptsBefore + nextPrompts);
    QTest::qWait(200);
    QCOMPARE(waitingErrors.size(), cancel ? 1 : 0);
    QCOMPARE(nextErrors.size(), cancel ? 1 : 0);

    QVERIFY(provider("CREDVAULT_PROVIDER_RESTART"));
    QCOMPARE(JobRunner::read(service, key)->textData(), QStringLiteral("before"));
}

void tst_SecretServiceStates::afterAStopBeforeSaving()
{
    // A provider stopped before it saved may lose the last change: a read
    // may then miss the entry or fail, but never give a value not written.
    const QString key = QStringLiteral("k");
    QCOMPARE(JobRunner::write(service, key, "written", false)->error(), NoError);
    QVERIFY(provider("CREDVAULT_PROVIDER_RESTART", {QStringLiteral("--unsaved")}));
    const auto read = JobRunner::read(service, key);
    qInfo() << read->error() << read->errorString();
    if (read->error() == NoError)
        QCOMPARE(read->textData(), QStringLiteral("written"));
    else
        QVERIFY(read->error() == EntryNotFound || read->error() == AccessError);
}

namespace {

// Runs on GDBus's worker thread before each outgoing message: KWallet's
// wallet is closed, by another client, as the read asks for the secret.
GDBusMessage *closeWalletBeforeGetSecrets(GDBusConnection *, GDBusMessage *message, gboolean incoming,
                                          gpointer)
{
    static bool closed = false;
    if (!closed && !incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL
        && qstrcmp(g_dbus_message_get_member(message), "GetSecrets") == 0) {
        closed = true;
        QProcess::execute(QStringLiteral("gdbus"),
                          {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--timeout=5"),
                           QStringLiteral("--dest=org.kde.kwalletd5"),
                           QStringLiteral("--object-path=/modules/kwalletd5"),
                           QStringLiteral("--method=org.kde.KWallet.close"), QStringLiteral("kdewallet"),
                           QStringLiteral("true")});
    }
    return message;
}

} // namespace

void tst_SecretServiceStates::walletClosedDuringARead()
{
    // KWallet gives an empty secret for an item of a wallet that another
    // client closed: the read fails, and says that the wallet was closed
    // rather than that KWallet lost the secret.
    if (providerName() != QLatin1String("kwallet"))
        QSKIP("a close() of KWallet's own");
    const QString key = QStringLiteral("k");
    QCOMPARE(JobRunner::write(service, key, "written", false)->error(), NoError);
    GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    QVERIFY(bus);
    const guint filter = g_dbus_connection_add_filter(bus, closeWalletBeforeGetSecrets, nullptr, nullptr);
    const auto read = JobRunner::read(service, key);
    g_dbus_connection_remove_filter(bus, filter);
    g_object_unref(bus);
    QCOMPARE(read->error(), AccessError);
    QVERIFY2(read->errorString().contains(QLatin1String("\"kdewallet\" is closed")),
             qPrintable(read->errorString()));
}

QTEST_GUILESS_MAIN(tst_SecretServiceStates)
#include "tst_secretservicestates.moc"
