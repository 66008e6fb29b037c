// SPDX-License-Identifier: BSD-3-Clause
//
// What the worker thread brings: jobs deleted while their keystore step runs,
// the switch flipped while jobs wait, the caller's settings kept on the job's
// thread, and quitting while a key pair is generated.

#include "backendfixture.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace Credvault;

namespace {

// A settings format that notes the threads it is read and written on.
QList<QThread *> settingsThreads;

bool readNoting(QIODevice &device, QSettings::SettingsMap &map)
{
    settingsThreads.append(QThread::currentThread());
    QDataStream stream(&device);
    stream >> map;
    return stream.status() == QDataStream::Ok || device.atEnd();
}

bool writeNoting(QIODevice &device, const QSettings::SettingsMap &map)
{
    settingsThreads.append(QThread::currentThread());
    QDataStream stream(&device);
    stream << map;
    return stream.status() == QDataStream::Ok;
}

} // namespace

class tst_BackgroundExecution : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void jobDeletedDuringItsKeystoreStep();
    void deleteAllDeletedBetweenItsSteps();
    void switchFlippedWithJobsQueued();
    void callersSettingsStayOnTheJobsThread();
    void perServiceSettingsLiveOnTheWorker();
    void quittingDuringKeyGeneration();
    void deletedJobStoresNothing_data();
    void deletedJobStoresNothing();
    void deletedJobsWorkNeverOverlapsTheNext_data();
    void deletedJobsWorkNeverOverlapsTheNext();
    void quittingWhileWaitingForTheLock();
    void nestedLoopInFinished_data();
    void nestedLoopInFinished();

private:
    BackendFixture fixture;
};

void tst_BackgroundExecution::init()
{
    fixture.reset(QString::fromLatin1(QTest::currentTestFunction()));
    setBackgroundExecution(true);
}

void tst_BackgroundExecution::cleanup()
{
    setBackgroundExecution(false);
}

void tst_BackgroundExecution::jobDeletedDuringItsKeystoreStep()
{
    auto *write = new WritePasswordJob(QStringLiteral("s"));
    write->setKey(QStringLiteral("new"));
    write->setTextData(QStringLiteral("never stored"));
    write->setSettings(fixture.settings.get());
    QPointer<Job> guard(write);
    QSignalSpy finished(write, &Job::finished);
    write->start();
    // Its turn: the settings step runs here, the key pair is made on the worker.
    QCoreApplication::processEvents();
    QVERIFY(finished.isEmpty());
    delete write;

    // The queue moves on, and nothing of the deleted job reached the settings.
    QCOMPARE(fixture.write(QStringLiteral("s"), QStringLiteral("other"), "stored").error, NoError);
    QVERIFY(!fixture.settings->contains(QStringLiteral("new/data")));
    QCOMPARE(fixture.read(QStringLiteral("s"), QStringLiteral("new")).error, EntryNotFound);
    QVERIFY(finished.isEmpty());
}

void tst_BackgroundExecution::deleteAllDeletedBetweenItsSteps()
{
    for (const char *key : {"a", "b", "c"})
        QCOMPARE(fixture.write(QStringLiteral("s"), QLatin1String(key), key).error, NoError);
    auto *removeAll = new DeleteAllPasswordsJob(QStringLiteral("s"));
    removeAll->setSettings(fixture.settings.get());
    QSignalSpy finished(removeAll, &Job::finished);
    removeAll->start();
    // Its turn, and the first key pairs' lookup on the worker: then it is gone.
    QCoreApplication::processEvents();
    QVERIFY(finished.isEmpty());
    delete removeAll;

    // The queue moves on. The key pairs that went on the worker before it saw
    // the deletion are those of the first entries, in key order; their values
    // went with them, and the other entries are whole.
    QCOMPARE(fixture.write(QStringLiteral("s"), QStringLiteral("d"), "d").error, NoError);
    QStringList keys;
    QCOMPARE(fixture.list(QStringLiteral("s"), fixture.settings.get(), &keys).error, NoError);
    const QStringList all {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                           QStringLiteral("d")};
    QVERIFY2(!keys.isEmpty() && keys == all.mid(all.size() - keys.size()), qPrintable(keys.join(u',')));
    for (const QString &key : all)
        QCOMPARE(fixture.settings->contains(key + QLatin1String("/data")), keys.contains(key));
    QVERIFY(finished.isEmpty());
}

void tst_BackgroundExecution::switchFlippedWithJobsQueued()
{
    setBackgroundExecution(false);
    QStringList order;
    QList<Job *> jobs;
    for (int i = 0; i < 6; ++i) {
        auto *job = new WritePasswordJob(QStringLiteral("s"), this);
        job->setKey(QStringLiteral("k%1").arg(i));
        job->setTextData(QString::number(i));
        job->setSettings(fixture.settings.get());
        connect(job, &Job::finished, this, [&order, i](Job *job) {
            order.append(QStringLiteral("%1:%2").arg(i).arg(job->error()));
            // Flipped at every turn: each next job runs the other way.
            setBackgroundExecution(!backgroundExecution());
        });
        job->start();
        jobs.append(job);
    }
    QTRY_COMPARE_WITH_TIMEOUT(order.size(), 6, 60000);
    QCOMPARE(order,
             (QStringList {QStringLiteral("0:0"), QStringLiteral("1:0"), QStringLiteral("2:0"),
                           QStringLiteral("3:0"), QStringLiteral("4:0"), QStringLiteral("5:0")}));
    for (int i = 0; i < 6; ++i) {
        QByteArray data;
        QCOMPARE(fixture.read(QStringLiteral("s"), QStringLiteral("k%1").arg(i), &data).error, NoError);
        QCOMPARE(data, QByteArray::number(i));
    }
}

void tst_BackgroundExecution::callersSettingsStayOnTheJobsThread()
{
    const QSettings::Format noting =
        QSettings::registerFormat(QStringLiteral("noting"), readNoting, writeNoting);
    QSettings settings(fixture.dir.filePath(QStringLiteral("noting.noting")), noting);
    settingsThreads.clear();

    QCOMPARE(
        fixture.write(QStringLiteral("s"), QStringLiteral("k"), "value", JobPrivate::Binary, &settings).error,
        NoError);
    QByteArray data;
    QCOMPARE(fixture.read(QStringLiteral("s"), QStringLiteral("k"), &data, &settings).error, NoError);
    QCOMPARE(data, QByteArray("value"));
    QCOMPARE(fixture.remove(QStringLiteral("s"), QStringLiteral("k"), &settings).error, NoError);
    // The list and delete-all jobs go back and forth between the worker and here.
    for (const char *key : {"a", "b/c", "d"})
        QCOMPARE(
            fixture.write(QStringLiteral("s"), QLatin1String(key), key, JobPrivate::Text, &settings).error,
            NoError);
    QStringList keys;
    QCOMPARE(fixture.list(QStringLiteral("s"), &settings, &keys).error, NoError);
    QCOMPARE(keys, (QStringList {QStringLiteral("a"), QStringLiteral("b/c"), QStringLiteral("d")}));
    QCOMPARE(fixture.removeAll(QStringLiteral("s"), &settings, &keys).error, NoError);
    QCOMPARE(keys, (QStringList {QStringLiteral("a"), QStringLiteral("b/c"), QStringLiteral("d")}));
    QVERIFY(settings.allKeys().isEmpty());
    QVERIFY(HostPlatform::aliases().isEmpty());

    QVERIFY(!settingsThreads.isEmpty());
    for (QThread *thread : std::as_const(settingsThreads))
        QCOMPARE(thread, QThread::currentThread());
}

void tst_BackgroundExecution::perServiceSettingsLiveOnTheWorker()
{
    // Without a settings object of the caller's, the whole job runs on the
    // worker: its settings object is made, used and deleted there.
    for (int i = 0; i < 30; ++i) {
        const QString key = QStringLiteral("k%1").arg(i);
        WritePasswordJob write(QStringLiteral("org.example.worker"));
        write.setKey(key);
        write.setTextData(key);
        QCOMPARE(run(write).error, NoError);
        ReadPasswordJob read(QStringLiteral("org.example.worker"));
        read.setKey(key);
        QCOMPARE(run(read).error, NoError);
        QCOMPARE(read.textData(), key);
        DeletePasswordJob remove(QStringLiteral("org.example.worker"));
        remove.setKey(key);
        QCOMPARE(run(remove).error, NoError);
    }
    for (const QString &key : {QStringLiteral("x"), QStringLiteral("y")}) {
        WritePasswordJob write(QStringLiteral("org.example.worker"));
        write.setKey(key);
        write.setTextData(key);
        QCOMPARE(run(write).error, NoError);
    }
    ListPasswordsJob list(QStringLiteral("org.example.worker"));
    QCOMPARE(run(list).error, NoError);
    QCOMPARE(list.keys(), (QStringList {QStringLiteral("x"), QStringLiteral("y")}));
    DeleteAllPasswordsJob removeAll(QStringLiteral("org.example.worker"));
    QCOMPARE(run(removeAll).error, NoError);
    QCOMPARE(removeAll.keys(), (QStringList {QStringLiteral("x"), QStringLiteral("y")}));
    QVERIFY(HostPlatform::aliases().isEmpty());
    QVERIFY(QFile::exists(fixture.dir.filePath(QStringLiteral("user/org.example.worker.conf"))));
}

void tst_BackgroundExecution::quittingDuringKeyGeneration()
{
    const QString settingsFile = fixture.dir.filePath(QStringLiteral("quit.ini"));
    const QString keyDirectory = fixture.dir.filePath(QStringLiteral("quit keys"));
    QVERIFY(HostPlatform::setKeyDirectory(keyDirectory));
    QSettings settings(settingsFile, QSettings::IniFormat);
    QCOMPARE(
        fixture.write(QStringLiteral("quit"), QStringLiteral("before"), "kept", JobPrivate::Text, &settings)
            .error,
        NoError);

    for (int round = 0; round < 3; ++round) {
        QProcess child;
        child.start(
            QStringLiteral(QUITDURINGWRITE_PATH),
            {settingsFile, keyDirectory, QStringLiteral("new-%1").arg(round), QStringLiteral("written")});
        QVERIFY(child.waitForFinished(60000));
        const QByteArray errors = child.readAllStandardError();
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QVERIFY2(!errors.contains("QThread: Destroyed"), errors.constData());

        // The entry written before is intact; the new one was written whole or not at all.
        QSettings fresh(settingsFile, QSettings::IniFormat);
        QByteArray data;
        QCOMPARE(fixture.read(QStringLiteral("quit"), QStringLiteral("before"), &data, &fresh).error,
                 NoError);
        QCOMPARE(data, QByteArray("kept"));
        const Outcome outcome =
            fixture.read(QStringLiteral("quit"), QStringLiteral("new-%1").arg(round), &data, &fresh);
        if (outcome.error == NoError)
            QCOMPARE(data, QByteArray("written"));
        else
            QCOMPARE(outcome.error, EntryNotFound);
    }
    HostPlatform::setKeyDirectory(QString());
}

void tst_BackgroundExecution::deletedJobStoresNothing_data()
{
    QTest::addColumn<bool>("callersSettings");
    QTest::newRow("caller's settings") << true;
    QTest::newRow("own settings") << false;
}

void tst_BackgroundExecution::deletedJobStoresNothing()
{
    QFETCH(bool, callersSettings);
    const QString service = QStringLiteral("org.example.deleted");
    QSettings *const settings = callersSettings ? fixture.settings.get() : nullptr;
    for (int round = 0; round < 5; ++round) {
        const QString key = QStringLiteral("new-%1").arg(round);
        auto *write = new WritePasswordJob(service);
        write->setKey(key);
        write->setTextData(QStringLiteral("never stored"));
        write->setSettings(settings);
        QSignalSpy finished(write, &Job::finished);
        write->start();
        // Its turn: the work, a key pair's generation first, goes to the worker.
        QCoreApplication::processEvents();
        QVERIFY(finished.isEmpty());
        delete write;

        ReadPasswordJob read(service);
        read.setKey(key);
        read.setSettings(settings);
        QCOMPARE(run(read).error, EntryNotFound);
        QVERIFY(finished.isEmpty());
    }
}

void tst_BackgroundExecution::deletedJobsWorkNeverOverlapsTheNext_data()
{
    QTest::addColumn<bool>("callersSettings");
    QTest::addColumn<bool>("nextDeletes");
    for (const bool callers : {true, false}) {
        const char *settings = callers ? "caller's settings" : "own settings";
        QTest::addRow("next job writes, %s", settings) << callers << false;
        QTest::addRow("next job deletes, %s", settings) << callers << true;
    }
}

void tst_BackgroundExecution::deletedJobsWorkNeverOverlapsTheNext()
{
    QFETCH(bool, callersSettings);
    QFETCH(bool, nextDeletes);
    const QString service = QStringLiteral("org.example.overlap");
    QSettings *const settings = callersSettings ? fixture.settings.get() : nullptr;
    for (int round = 0; round < 10; ++round) {
        const QString key = QStringLiteral("new-%1").arg(round);
        setBackgroundExecution(true);
        auto *deleted = new WritePasswordJob(service);
        deleted->setKey(key);
        deleted->setTextData(QStringLiteral("deleted"));
        deleted->setSettings(settings);
        deleted->start();
        QCoreApplication::processEvents();
        delete deleted;

        // The next job on the same new entry runs here, once the deleted
        // job's key generation on the worker is over.
        setBackgroundExecution(false);
        std::unique_ptr<Job> next;
        if (nextDeletes) {
            next = std::make_unique<DeletePasswordJob>(service);
        } else {
            auto *write = new WritePasswordJob(service);
            write->setTextData(QStringLiteral("written"));
            next.reset(write);
        }
        next->setKey(key);
        next->setSettings(settings);
        QCOMPARE(run(*next).error, NoError);

        ReadPasswordJob read(service);
        read.setKey(key);
        read.setSettings(settings);
        if (nextDeletes) {
            QCOMPARE(run(read).error, EntryNotFound);
            QVERIFY(!HostPlatform::aliases().contains(service + QLatin1Char('/') + key));
        } else {
            QCOMPARE(run(read).error, NoError);
            QCOMPARE(read.textData(), QStringLiteral("written"));
        }
    }
}

void tst_BackgroundExecution::quittingWhileWaitingForTheLock()
{
    const QString settingsFile = fixture.dir.filePath(QStringLiteral("waiting.ini"));
    const QString keyDirectory = fixture.dir.filePath(QStringLiteral("waiting keys"));
    // Held as another process would hold it, for longer than the test waits.
    const int held = ::open(QFile::encodeName(settingsFile + QStringLiteral(".credvault.lock")).constData(),
                            O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    QVERIFY(held >= 0);
    const auto release = qScopeGuard([held] { ::close(held); });
    QCOMPARE(::flock(held, LOCK_EX), 0);

    QProcess child;
    child.start(QStringLiteral(QUITDURINGWRITE_PATH),
                {settingsFile, keyDirectory, QStringLiteral("new"), QStringLiteral("written")});
    QElapsedTimer clock;
    clock.start();
    QVERIFY(child.waitForFinished(60000));
    // Well within the two minutes that the job would wait for the lock.
    QVERIFY2(clock.elapsed() < 30000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    QVERIFY(!child.readAllStandardOutput().contains("finished"));
    QVERIFY(!QFile::exists(settingsFile));
}

namespace {

enum class Kind { Write, Read, Delete, List, DeleteAll };

Job *makeJob(Kind kind, const QString &service, QSettings *settings)
{
    Job *job = nullptr;
    switch (kind) {
    case Kind::Write: {
        auto *write = new WritePasswordJob(service);
        write->setTextData(QStringLiteral("written"));
        job = write;
        break;
    }
    case Kind::Read:
        job = new ReadPasswordJob(service);
        break;
    case Kind::Delete:
        job = new DeletePasswordJob(service);
        break;
    case Kind::List:
        job = new ListPasswordsJob(service);
        break;
    case Kind::DeleteAll:
        job = new DeleteAllPasswordsJob(service);
        break;
    }
    job->setKey(QStringLiteral("k"));
    job->setSettings(settings);
    return job;
}

} // namespace

void tst_BackgroundExecution::nestedLoopInFinished_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<bool>("callersSettings");
    // The switch as the outer job runs, and as the slot leaves it for the job
    // it starts in the nested loop.
    QTest::addColumn<bool>("outerBackground");
    QTest::addColumn<bool>("innerBackground");
    const std::pair<Kind, const char *> kinds[] = {{Kind::Write, "write"},
                                                   {Kind::Read, "read"},
                                                   {Kind::Delete, "delete"},
                                                   {Kind::List, "list"},
                                                   {Kind::DeleteAll, "delete all"}};
    const std::tuple<bool, bool, const char *> switches[] = {
        {true, true, "on"}, {false, false, "off"}, {true, false, "flipped off"}, {false, true, "flipped on"}};
    for (const auto &[kind, kindName] : kinds) {
        for (const bool callers : {true, false}) {
            for (const auto &[outer, inner, switchName] : switches) {
                QTest::addRow("%s, %s, %s", kindName, callers ? "caller's settings" : "own settings",
                              switchName)
                    << kind << callers << outer << inner;
            }
        }
    }
}

void tst_BackgroundExecution::nestedLoopInFinished()
{
    QFETCH(Kind, kind);
    QFETCH(bool, callersSettings);
    QFETCH(bool, outerBackground);
    QFETCH(bool, innerBackground);
    // A service of the row's own: the keystore starts empty for each row, the
    // service's own settings do not.
    static int row = 0;
    const QString service = QStringLiteral("org.example.nested%1").arg(++row);
    QSettings *const settings = callersSettings ? fixture.settings.get() : nullptr;

    setBackgroundExecution(outerBackground);
    // As a message box after a job would: the slot runs an event loop, starts
    // another job of the same kind in it and waits for it; that one's slot
    // runs an event loop too, as a dialog opened from a dialog. Each job works
    // on the worker or here, and applies what its work gave from the loop.
    Job *const outer = makeJob(kind, service, settings);
    QList<Error> outcomes;
    QPointer<Job> innerGuard;
    connect(outer, &Job::finished, this, [&](Job *job) {
        outcomes.append(job->error());
        setBackgroundExecution(innerBackground);
        QEventLoop loop;
        Job *const inner = makeJob(kind, service, settings);
        innerGuard = inner;
        connect(inner, &Job::finished, &loop, [&](Job *job) {
            outcomes.append(job->error());
            QEventLoop nested;
            QTimer::singleShot(1, &nested, &QEventLoop::quit);
            nested.exec();
            loop.quit();
        });
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        inner->start();
        loop.exec();
    });
    QPointer<Job> outerGuard(outer);
    outer->start();
    QTRY_VERIFY_WITH_TIMEOUT(outerGuard.isNull() && innerGuard.isNull(), 60000);
    // Each job finished once, with its own outcome: the entry is never there
    // for a read, and what the others do succeeds.
    const Error expected = kind == Kind::Read ? EntryNotFound : NoError;
    QCOMPARE(outcomes, (QList<Error> {expected, expected}));

    // The queue goes on.
    setBackgroundExecution(false);
    ListPasswordsJob list(service);
    list.setSettings(settings);
    QCOMPARE(run(list).error, NoError);
    QCOMPARE(list.keys(), kind == Kind::Write ? QStringList {QStringLiteral("k")} : QStringList());
}

QTEST_GUILESS_MAIN(tst_BackgroundExecution)
#include "tst_backgroundexecution.moc"
