// SPDX-License-Identifier: BSD-3-Clause
//
// The lock that a job holds on its settings against other processes: taken
// where the settings directory does not exist yet, never through a link,
// waited for with the job's event loop running, and taken where the settings
// are once QSettings::setPath() has moved them.

#include "backendfixture.h"
#include "heldlock.h"

#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTimer>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Credvault;

// Puts something at the path of the lock file, the settings file's name plus .credvault.lock, and
// then watches how write and read jobs behave. Depending on the test that is nothing at all, an
// object that is not a regular file, or a lock taken through HeldLock. Tests that only need the
// outcome use run(); those that act while a job waits call start(), let the event loop turn,
// release the lock and then look for the finished signal. Whether a job went too early shows in
// the settings and in the keystore's aliases.
class tst_SettingsLock : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void lockIsTakenWhereTheDirectoryIsMissing_data();
    void lockIsTakenWhereTheDirectoryIsMissing();
    void lockFileMustBeARegularFile_data();
    void lockFileMustBeARegularFile();
    void waitKeepsTheEventLoopRunning_data();
    void waitKeepsTheEventLoopRunning();
    void jobDeletedWhileWaitingStoresNothing();
    void ownSettingsAreLockedWhereSetPathMovedThem();

private:
    // The settings object of a row: the caller's at path, or none (null) for
    // the service's own, whose file is then at path.
    std::unique_ptr<QSettings> rowSettings(bool callersSettings, const QString &service, QString *path);

    BackendFixture fixture;
};

void tst_SettingsLock::init()
{
    // Runs before each data row too, so directories and lock files of one row are not meant to
    // serve the next.
    fixture.reset(QString::fromLatin1(QTest::currentTestFunction()));
}

// Always sets path. The caller has to keep the returned object alive while jobs use it, since they
// get only the bare pointer; a null result passed to setSettings() selects the service's own
// settings.
std::unique_ptr<QSettings> tst_SettingsLock::rowSettings(bool callersSettings, const QString &service,
                                                         QString *path)
{
    // A temporary QSettings is asked for the file name, so the path follows whatever directory
    // QSettings uses at this moment. Asking does not create the file or its directory.
    if (!callersSettings) {
        *path = QSettings(service, QString()).fileName();
        return nullptr;
    }
    *path = fixture.dir.filePath(QStringLiteral("callers/") + service + QStringLiteral(".ini"));
    return std::make_unique<QSettings>(*path, QSettings::IniFormat);
}

void tst_SettingsLock::lockIsTakenWhereTheDirectoryIsMissing_data()
{
    QTest::addColumn<bool>("callersSettings");
    QTest::addColumn<QString>("service");
    // The slashes make nested directories: the file is callers/new/dir/s.ini inside the fixture's
    // directory, and none of its parents may exist beforehand.
    QTest::newRow("caller's settings in a new directory") << true << QStringLiteral("new/dir/s");
    QTest::newRow("a service's first write") << false << QStringLiteral("org.example.first");
    // The slash ends up in the file name of the service's own settings, so they lie one directory
    // deeper than those of a plain service name.
    QTest::newRow("a service name with a directory") << false << QStringLiteral("org.example/app");
}

void tst_SettingsLock::lockIsTakenWhereTheDirectoryIsMissing()
{
    QFETCH(bool, callersSettings);
    QFETCH(QString, service);
    QString path;
    const auto settings = rowSettings(callersSettings, service, &path);
    // The premise of the test: with the directory already there, the write would not have to
    // create it before taking the lock.
    QVERIFY(!QFileInfo::exists(QFileInfo(path).absolutePath()));

    WritePasswordJob write(service);
    write.setKey(QStringLiteral("k"));
    write.setTextData(QStringLiteral("first"));
    write.setSettings(settings.get());
    QCOMPARE(run(write).error, NoError);
    // The lock file stays, empty, beside the settings: it was taken.
    QVERIFY(QFileInfo(path + QStringLiteral(".credvault.lock")).isFile());

    // The read takes the same path with the lock file already present, so a leftover lock file
    // must not count as a held lock.
    ReadPasswordJob read(service);
    read.setKey(QStringLiteral("k"));
    read.setSettings(settings.get());
    QCOMPARE(run(read).error, NoError);
    QCOMPARE(read.textData(), QStringLiteral("first"));
}

void tst_SettingsLock::lockFileMustBeARegularFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("callersSettings");
    // Four kinds of object for each of the two kinds of settings make eight rows.
    for (const bool callers : {true, false}) {
        for (const char *kind : {"dangling link", "link to a file", "directory", "fifo"}) {
            const QByteArray tag = QByteArray(kind) + (callers ? ", caller's settings" : ", own settings");
            QTest::newRow(tag.constData()) << QString::fromLatin1(kind) << callers;
        }
    }
}

void tst_SettingsLock::lockFileMustBeARegularFile()
{
    QFETCH(QString, kind);
    QFETCH(bool, callersSettings);
    // A service of the row's own: each row plants its own lock file.
    const QString service = QStringLiteral("org.example.planted.")
        + QString::fromLatin1(QTest::currentDataTag())
              .replace(QRegularExpression(QStringLiteral("[^a-z]+")), QStringLiteral("-"));
    QString path;
    const auto settings = rowSettings(callersSettings, service, &path);
    // The directory has to exist before anything can be planted in it; the job would otherwise
    // create it itself.
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    const QString lockFile = path + QStringLiteral(".credvault.lock");
    // For the dangling link this file does not exist. A job that opened the lock file through the
    // link and created it would bring the target into being, which is checked at the end.
    const QString target = fixture.dir.filePath(service + QStringLiteral(" target"));
    if (kind == QLatin1String("dangling link")) {
        QVERIFY(QFile::link(target, lockFile));
    } else if (kind == QLatin1String("link to a file")) {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("someone else's");
        file.close();
        QVERIFY(QFile::link(target, lockFile));
    } else if (kind == QLatin1String("directory")) {
        QVERIFY(QDir().mkpath(lockFile));
    } else {
        // Opening a fifo can block until the other end is opened, so this row also shows that the
        // job reports an error instead of hanging.
        QCOMPARE(::mkfifo(QFile::encodeName(lockFile).constData(), 0600), 0);
    }

    // A write first, then a read: both must refuse with the same error. If the read looked for the
    // entry before taking the lock, it would report a missing entry instead.
    for (int job = 0; job < 2; ++job) {
        std::unique_ptr<Job> planted;
        if (job == 0) {
            auto *write = new WritePasswordJob(service);
            write->setTextData(QStringLiteral("secret"));
            planted.reset(write);
        } else {
            planted.reset(new ReadPasswordJob(service));
        }
        planted->setKey(QStringLiteral("k"));
        planted->setSettings(settings.get());
        const Outcome outcome = run(*planted);
        QCOMPARE(outcome.error, AccessError);
        QCOMPARE(outcome.message,
                 QStringLiteral("Could not lock settings: the lock file is not a regular file"));
    }
    // No settings file and no key pair: the write gave up before it touched either, so the lock
    // comes first.
    QVERIFY(!QFileInfo::exists(path));
    QVERIFY(HostPlatform::aliases().isEmpty());
    if (kind == QLatin1String("dangling link"))
        QVERIFY(!QFileInfo::exists(target));
    if (kind == QLatin1String("link to a file")) {
        // The linked file must be neither truncated nor written to.
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("someone else's"));
    }
}

void tst_SettingsLock::waitKeepsTheEventLoopRunning_data()
{
    QTest::addColumn<bool>("callersSettings");
    QTest::newRow("caller's settings") << true;
    QTest::newRow("own settings") << false;
}

void tst_SettingsLock::waitKeepsTheEventLoopRunning()
{
    QFETCH(bool, callersSettings);
    const QString service = QStringLiteral("org.example.held");
    QString path;
    const auto settings = rowSettings(callersSettings, service, &path);
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    // Taken before the job starts, so the job finds the lock held from its first attempt.
    HeldLock held(path + QStringLiteral(".credvault.lock"));
    QVERIFY(held.isHeld());

    WritePasswordJob write(service);
    // The job lives on the stack and is started directly, so it must not delete itself when it
    // finishes.
    write.setAutoDelete(false);
    write.setKey(QStringLiteral("k"));
    write.setTextData(QStringLiteral("after the wait"));
    write.setSettings(settings.get());
    // Connected before start() so that a signal sent too early is counted as well.
    QSignalSpy finished(&write, &Job::finished);
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
    // At 5 ms the timer could fire about 60 times in the 300 ms below; asking for 10 leaves room
    // for a slow machine but still fails if the thread is blocked.
    ticker.start(5);
    QElapsedTimer clock;
    // Started before write.start(), so time spent blocking inside start() counts too.
    clock.start();
    write.start();
    QTest::qWait(300);
    // The job waits, and the thread's event loop goes on meanwhile.
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(ticks >= 10);
    QVERIFY(finished.isEmpty());
    // The key pair is not made during the wait either, so a job that is still waiting has left
    // nothing behind.
    QVERIFY(HostPlatform::aliases().isEmpty());

    held.release();
    // The wait runs the event loop until the signal arrives. The long limit allows for making the
    // key pair, which happens only now.
    QVERIFY(finished.wait(60000));
    QCOMPARE(write.error(), NoError);
    ReadPasswordJob read(service);
    read.setKey(QStringLiteral("k"));
    read.setSettings(settings.get());
    QCOMPARE(run(read).error, NoError);
    QCOMPARE(read.textData(), QStringLiteral("after the wait"));
}

void tst_SettingsLock::jobDeletedWhileWaitingStoresNothing()
{
    const QString path = fixture.settings->fileName();
    HeldLock held(path + QStringLiteral(".credvault.lock"));
    QVERIFY(held.isHeld());
    // On the heap so that it can be deleted in the middle of its wait.
    auto *write = new WritePasswordJob(QStringLiteral("s"));
    write->setKey(QStringLiteral("k"));
    write->setTextData(QStringLiteral("never stored"));
    write->setSettings(fixture.settings.get());
    QSignalSpy finished(write, &Job::finished);
    write->start();
    QTest::qWait(50);
    // The order matters: the job is deleted while the lock is still held, so it had no chance to
    // store anything first.
    delete write;
    held.release();

    // The queue moves on; nothing of the deleted job was stored.
    QCOMPARE(fixture.write(QStringLiteral("s"), QStringLiteral("other"), "stored").error, NoError);
    // Gives any event left over from the deleted job time to run before the checks.
    QTest::qWait(50);
    QVERIFY(finished.isEmpty());
    QCOMPARE(fixture.read(QStringLiteral("s"), QStringLiteral("k")).error, EntryNotFound);
    // No alias means that the key pair was not made either, which the missing settings entry alone
    // would not show.
    QVERIFY(!HostPlatform::aliases().contains(QStringLiteral("s/k")));
}

void tst_SettingsLock::ownSettingsAreLockedWhereSetPathMovedThem()
{
    const QString service = QStringLiteral("org.example.moved");
    const QString key = QStringLiteral("k");
    // A first write finds the service's settings where they are now, and
    // makes the entry's key pair: the second write is quick.
    WritePasswordJob first(service);
    first.setKey(key);
    first.setTextData(QStringLiteral("first"));
    QCOMPARE(run(first).error, NoError);
    const QString before = QSettings(service, QString()).fileName();
    const QString dataKey = key + QStringLiteral("/data");
    // Opened by file name, not by service, so the same file can be read again after setPath() has
    // changed where the service's settings are.
    const QVariant storedBefore = QSettings(before, QSettings::NativeFormat).value(dataKey);
    QVERIFY(storedBefore.isValid());

    // setPath() applies to the whole process but only to QSettings objects made afterwards, so the
    // paths before and after the move can be compared.
    const auto setSettingsDirectory = [this](const char *path) {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           fixture.dir.filePath(QLatin1String(path)));
    };
    setSettingsDirectory("moved");
    // A failing check returns early; the guard still restores the directory, so later tests do not
    // run with the moved one.
    const auto restore = qScopeGuard([&] { setSettingsDirectory("user"); });
    const QString after = QSettings(service, QString()).fileName();
    QVERIFY(after != before);
    // Nothing has been written at the new place yet, so the directory for the lock file has to be
    // made here.
    QVERIFY(QDir().mkpath(QFileInfo(after).absolutePath()));
    // Only the new place is locked. A job that locked the old path would find it free, and with
    // the key pair already made it should finish within the 300 ms below.
    HeldLock held(after + QStringLiteral(".credvault.lock"));
    QVERIFY(held.isHeld());

    // The write waits for the other process's lock on the settings it writes.
    WritePasswordJob write(service);
    write.setAutoDelete(false);
    write.setKey(key);
    write.setTextData(QStringLiteral("moved"));
    QSignalSpy finished(&write, &Job::finished);
    write.start();
    QTest::qWait(300);
    QVERIFY(finished.isEmpty());

    held.release();
    QVERIFY(finished.wait(60000));
    QCOMPARE(finished.size(), 1);
    QCOMPARE(write.error(), NoError);
    // Stored where the settings are now; where they were is left as it was.
    QVERIFY(QSettings(after, QSettings::NativeFormat).contains(dataKey));
    // A write that went to the old place would have replaced this value with the record for
    // "moved".
    QCOMPARE(QSettings(before, QSettings::NativeFormat).value(dataKey), storedBefore);
    // A new job without a settings object must find the moved settings too; reading the old file
    // would give "first".
    ReadPasswordJob read(service);
    read.setKey(key);
    QCOMPARE(run(read).error, NoError);
    QCOMPARE(read.textData(), QStringLiteral("moved"));
}

QTEST_GUILESS_MAIN(tst_SettingsLock)
#include "tst_settingslock.moc"
