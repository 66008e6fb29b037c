// SPDX-License-Identifier: BSD-3-Clause
//
// Delete and delete-all jobs deleted while their work runs on the worker: each
// entry they reach goes whole, key pair and values, or stays whole, whoever
// owns the settings, as another process then finds it.

#include "backendfixture.h"
#include "workergate.h"

#include "jobworker.h"

#include <QProcess>
#include <QThreadPool>

#include <atomic>
#include <thread>

using namespace Credvault;

namespace {

enum class Moment {
    /// Its work waits on the worker behind other work.
    Queued,
    /// Right after its turn: its work has just been handed to the worker.
    Working,
    /// Its work has returned; its apply has not run yet.
    Returned,
};

// Each key pair takes a while to make: a delete job needs one entry, a
// delete-all job a few, to stop between them.
QStringList entryKeys(bool deleteAll)
{
    if (!deleteAll)
        return {QStringLiteral("b")};
    return {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
}

QString valueOf(const QString &service, const QString &key)
{
    return service + QLatin1Char(':') + key;
}

} // namespace

class tst_DeletedDuringWork : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void entriesStayOrGoWhole_data();
    void entriesStayOrGoWhole();

private:
    BackendFixture fixture;
    WorkerGate gate;
};

void tst_DeletedDuringWork::init()
{
    fixture.reset(QString::fromLatin1(QTest::currentTestFunction()));
    // Key pairs in files, for the process that reads the entries back.
    QVERIFY(HostPlatform::setKeyDirectory(
        fixture.dir.filePath(QStringLiteral("keys-%1").arg(QString::fromLatin1(QTest::currentDataTag())))));
    setBackgroundExecution(false);
}

void tst_DeletedDuringWork::cleanup()
{
    gate.open = true;
    JobWorker::threadPool()->waitForDone();
    setBackgroundExecution(false);
    HostPlatform::setKeyDirectory(QString());
}

void tst_DeletedDuringWork::entriesStayOrGoWhole_data()
{
    QTest::addColumn<bool>("deleteAll");
    QTest::addColumn<bool>("callersSettings");
    QTest::addColumn<Moment>("moment");
    QTest::addColumn<int>("rounds");
    for (const bool deleteAll : {false, true}) {
        for (const bool callers : {true, false}) {
            const char *kind = deleteAll ? "delete all" : "delete";
            const char *owner = callers ? "caller's settings" : "own settings";
            QTest::addRow("%s, %s, queued", kind, owner) << deleteAll << callers << Moment::Queued << 1;
            QTest::addRow("%s, %s, working", kind, owner) << deleteAll << callers << Moment::Working << 3;
            QTest::addRow("%s, %s, returned", kind, owner) << deleteAll << callers << Moment::Returned << 1;
        }
    }
}

void tst_DeletedDuringWork::entriesStayOrGoWhole()
{
    QFETCH(bool, deleteAll);
    QFETCH(bool, callersSettings);
    QFETCH(Moment, moment);
    QFETCH(int, rounds);
    // A service per round; with a settings object of the caller's, all in one file.
    QSettings *const settings = callersSettings ? fixture.settings.get() : nullptr;
    QStringList services;
    for (int round = 0; round < rounds; ++round) {
        const QString service = QStringLiteral("org.example.r%1").arg(round);
        services.append(service);
        QStringList keys;
        for (const QString &key : entryKeys(deleteAll))
            keys.append(key + QString::number(round));
        for (const QString &key : std::as_const(keys)) {
            WritePasswordJob write(service);
            write.setKey(key);
            write.setTextData(valueOf(service, key));
            write.setSettings(settings);
            QCOMPARE(run(write).error, NoError);
        }

        setBackgroundExecution(true);
        Job *job = nullptr;
        if (deleteAll) {
            job = new DeleteAllPasswordsJob(service);
        } else {
            job = new DeletePasswordJob(service);
            job->setKey(keys.first());
        }
        job->setSettings(settings);
        QSignalSpy finished(job, &Job::finished);
        if (moment == Moment::Queued)
            gate.close();
        job->start();
        // Its turn: it prepares here and hands its work to the worker.
        QCoreApplication::processEvents();
        std::thread opener;
        if (moment == Moment::Queued) {
            // Opened from another thread: deleting the job may wait for its work.
            opener = std::thread([this] {
                QThread::msleep(20);
                gate.open = true;
            });
        } else if (moment == Moment::Returned) {
            QVERIFY(JobWorker::threadPool()->waitForDone(10000));
        }
        delete job;
        if (opener.joinable())
            opener.join();
        QVERIFY(finished.isEmpty());

        // The queue goes on, once the deleted job's work has returned.
        setBackgroundExecution(false);
        ReadPasswordJob next(service);
        next.setKey(keys.first());
        next.setSettings(settings);
        QCOMPARE(run(next).finishedCount, 1);
    }

    // Another process finds each entry whole, or finds none.
    QStringList groups;
    for (int round = 0; round < rounds; ++round) {
        QStringList keys;
        for (const QString &key : entryKeys(deleteAll))
            keys.append(key + QString::number(round));
        groups.append(services.at(round) + QLatin1Char('=') + keys.join(QLatin1Char(',')));
    }
    QProcess reader;
    reader.start(QStringLiteral(READENTRIES_PATH),
                 QStringList {HostPlatform::keyDirectory(), fixture.dir.filePath(QStringLiteral("user")),
                              callersSettings ? fixture.settings->fileName() : QStringLiteral("-")}
                     + groups);
    QVERIFY(reader.waitForFinished(60000));
    QCOMPARE(reader.exitCode(), 0);
    const QStringList lines =
        QString::fromUtf8(reader.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);

    for (int round = 0; round < rounds; ++round) {
        const QString service = services.at(round);
        const QString listPrefix = QStringLiteral("list %1 ").arg(service);
        const auto listLine = std::find_if(lines.cbegin(), lines.cend(),
                                           [&](const QString &line) { return line.startsWith(listPrefix); });
        QVERIFY2(listLine != lines.cend(), qPrintable(lines.join(u'\n')));
        const QStringList listed = listLine->split(u' ').at(3).split(u',', Qt::SkipEmptyParts);
        QCOMPARE(listLine->split(u' ').at(2), QStringLiteral("0"));

        std::unique_ptr<QSettings> stored;
        if (callersSettings)
            stored = std::make_unique<QSettings>(fixture.settings->fileName(), QSettings::IniFormat);
        else
            stored = std::make_unique<QSettings>(
                fixture.dir.filePath(QStringLiteral("user/%1.conf").arg(service)), QSettings::IniFormat);
        for (const QString &entryKey : entryKeys(deleteAll)) {
            const QString key = entryKey + QString::number(round);
            const QString readPrefix = QStringLiteral("read %1 %2 ").arg(service, key);
            const auto readLine = std::find_if(lines.cbegin(), lines.cend(), [&](const QString &line) {
                return line.startsWith(readPrefix);
            });
            QVERIFY(readLine != lines.cend());
            const QString outcome = readLine->mid(readPrefix.size());
            const QString context = service + QLatin1Char(' ') + key + QLatin1String(": ") + outcome;
            if (listed.contains(key)) {
                // Whole: listed, and read back as written.
                QVERIFY2(outcome == QLatin1String("0 ") + valueOf(service, key), qPrintable(context));
            } else {
                // Gone whole: neither a key pair nor values left.
                QVERIFY2(outcome == QStringLiteral("%1 ").arg(int(EntryNotFound)), qPrintable(context));
                QVERIFY2(!stored->contains(key + QLatin1String("/data")), qPrintable(context));
                QVERIFY2(!stored->contains(key + QLatin1String("/type")), qPrintable(context));
                QVERIFY2(!HostPlatform::aliases().contains(service + QLatin1Char('/') + key),
                         qPrintable(context));
            }
        }
    }
}

QTEST_GUILESS_MAIN(tst_DeletedDuringWork)
#include "tst_deletedduringwork.moc"
