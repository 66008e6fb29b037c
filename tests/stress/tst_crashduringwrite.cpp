// SPDX-License-Identifier: BSD-3-Clause
//
// Kills a process that writes an entry (crashwriter) with SIGKILL at random
// moments, again and again, and checks after each kill that the entry reads
// back whole as a value that was written and that the key directory holds
// only complete key files.

#include "backendfixture.h"
#include "crashwriter.h"

#include "keystore.h"

#include <QDir>
#include <QProcess>
#include <QThread>

#include <random>

using namespace Credvault;

namespace {

constexpr quint64 defaultSeed = 0x4b494c4cu;
// Every group starts with an empty settings file and key directory, so that
// its first kills can land in the very first write, which creates the key pair.
constexpr int killsPerGroup = 5;

quint64 seedFromEnvironment()
{
    bool ok = false;
    const quint64 seed = qEnvironmentVariable("CREDVAULT_CRASH_SEED").toULongLong(&ok, 0);
    return ok ? seed : defaultSeed;
}

int killCount()
{
    bool ok = false;
    const int count = qEnvironmentVariableIntValue("CREDVAULT_CRASH_KILLS", &ok);
    return ok && count > 0 ? count : 40;
}

// The entry as a new process would find it: the settings file is read afresh
// from a copy, and the host keystore reads its key files on every access.
Outcome readEntry(const QString &settingsFile, const QString &copy, QByteArray *data)
{
    if (QFile::exists(settingsFile) && !QFile::copy(settingsFile, copy))
        return {OtherError, QStringLiteral("cannot copy the settings file"), 0};
    QSettings settings(copy, QSettings::IniFormat);
    ReadPasswordJob job(CrashWriter::service());
    job.setKey(CrashWriter::key());
    job.setSettings(&settings);
    const Outcome outcome = run(job);
    *data = job.binaryData();
    return outcome;
}

// Every key file of the directory must be one that the keystore can load.
QString unusableKeyPair()
{
    using java::security::KeyStore;
    const KeyStore keyStore = KeyStore::getInstance(QStringLiteral("AndroidKeyStore"));
    if (!keyStore.isValid() || !keyStore.load(KeyStore::LoadStoreParameter(nullptr)))
        return QStringLiteral("keystore does not open");
    const QStringList aliases = HostPlatform::aliases();
    for (const QString &alias : aliases) {
        if (alias != CrashWriter::service() + QLatin1Char('/') + CrashWriter::key())
            return QStringLiteral("unexpected alias %1").arg(alias);
        if (!keyStore.getEntry(alias, KeyStore::ProtectionParameter(nullptr)).isValid())
            return QStringLiteral("key pair of %1 does not load").arg(alias);
    }
    return QString();
}

// When the writer is killed: at a random moment after it has set up the host
// keystore (during its start-up, the key pair's generation or its first
// writes), or at a random moment once its first write has finished, when it
// runs at full speed.
enum class KillAfter { Ready, FirstWrite };

struct WriterRun
{
    bool killed = false;
    qint64 lastWritten = -1; // -1: no write reported
    QString problem;
    QByteArray output;
};

} // namespace

class tst_CrashDuringWrite : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void killedWhileWriting();

private:
    WriterRun runAndKill(const QString &settingsFile, const QString &keyDirectory, qint64 first,
                         KillAfter after, int delay);
};

WriterRun tst_CrashDuringWrite::runAndKill(const QString &settingsFile, const QString &keyDirectory,
                                           qint64 first, KillAfter after, int delay)
{
    WriterRun result;
    QProcess writer;
    writer.setProcessChannelMode(QProcess::SeparateChannels);
    writer.setProcessEnvironment([] {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // A JVM killed with its performance data file open leaves the file behind.
        environment.insert(QStringLiteral("JAVA_TOOL_OPTIONS"),
                           environment.value(QStringLiteral("JAVA_TOOL_OPTIONS"))
                               + QStringLiteral(" -XX:-UsePerfData"));
        return environment;
    }());
    writer.setReadChannel(QProcess::StandardOutput);
    writer.start(QStringLiteral(CRASHWRITER_PATH), {settingsFile, keyDirectory, QString::number(first)});
    if (!writer.waitForStarted()) {
        result.problem = QStringLiteral("writer does not start: ") + writer.errorString();
        return result;
    }
    const QByteArray expected = after == KillAfter::Ready ? "ready" : "written";
    for (;;) {
        while (!writer.canReadLine()) {
            if (!writer.waitForReadyRead(60000)) {
                result.problem = QStringLiteral("writer stopped: ")
                    + QString::fromLocal8Bit(writer.readAllStandardError());
                return result;
            }
        }
        const QByteArray line = writer.readLine();
        result.output += line;
        if (line.startsWith(expected))
            break;
        if (line.startsWith("failed")) {
            result.problem = QStringLiteral("writer reported ") + QString::fromUtf8(line);
            return result;
        }
    }

    QThread::msleep(ulong(delay));
    writer.kill();
    writer.waitForFinished(60000);
    result.killed = writer.exitStatus() == QProcess::CrashExit;
    result.output += writer.readAllStandardOutput();
    const QByteArray errors = writer.readAllStandardError();
    if (!result.killed) {
        result.problem = QStringLiteral("writer exited with %1 before it was killed: %2 %3")
                             .arg(writer.exitCode())
                             .arg(QString::fromLocal8Bit(result.output), QString::fromLocal8Bit(errors));
        return result;
    }
    for (const QByteArray &line : errors.split('\n')) {
        if (!line.isEmpty() && !line.startsWith("Picked up JAVA_TOOL_OPTIONS"))
            qInfo("writer: %s", line.constData());
    }

    for (const QByteArray &line : result.output.split('\n')) {
        if (line.startsWith("written ")) {
            result.lastWritten = line.mid(8).toLongLong();
        } else if (line.startsWith("failed ")) {
            result.problem = QStringLiteral("writer reported ") + QString::fromUtf8(line);
        }
    }
    return result;
}

void tst_CrashDuringWrite::killedWhileWriting()
{
    const quint64 seed = seedFromEnvironment();
    const int kills = killCount();
    qInfo("crash seed: 0x%llx, %d kills (set CREDVAULT_CRASH_SEED, CREDVAULT_CRASH_KILLS to change)", seed,
          kills);
    std::mt19937_64 random(seed);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    QDir dir(root.path());

    QString settingsFile;
    QString keyDirectory;
    // The value that the entry held after the previous kill; -1 until a write has completed.
    qint64 current = -1;
    int readBackWhole = 0;
    int foundNothing = 0;
    int unreportedWrites = 0;
    int leftoverTemporaryFiles = 0;
    qint64 writesReported = 0;

    for (int kill = 0; kill < kills; ++kill) {
        const bool freshGroup = kill % killsPerGroup == 0;
        if (freshGroup) {
            const QString group = QStringLiteral("group-%1").arg(kill / killsPerGroup);
            QVERIFY(dir.mkdir(group));
            settingsFile = dir.filePath(group + QStringLiteral("/settings.ini"));
            keyDirectory = dir.filePath(group + QStringLiteral("/keys"));
            // The test reads the same key files that the writer writes.
            QVERIFY(HostPlatform::setKeyDirectory(keyDirectory));
            current = -1;
        }

        // A writer's first write is slow (a fresh JVM, and in a new group the
        // key pair's generation: a few hundred milliseconds on an idle
        // machine) and gets kills of its own; most kills hit the writes that
        // follow it, a few milliseconds each.
        const KillAfter after = freshGroup || random() % 4 == 0 ? KillAfter::Ready : KillAfter::FirstWrite;
        const int maxDelay = freshGroup ? 500 : after == KillAfter::Ready ? 1000 : 300;
        const int delay = int(random() % quint64(maxDelay + 1));
        const qint64 first = qint64(kill + 1) * 1000000;
        const WriterRun run = runAndKill(settingsFile, keyDirectory, first, after, delay);
        if (!run.problem.isEmpty())
            QFAIL(qPrintable(run.problem));
        QVERIFY(run.killed);
        if (run.lastWritten >= 0)
            writesReported += run.lastWritten - first + 1;

        // A write that finished but was killed before it reported is the one after the last reported.
        QList<qint64> possible;
        if (run.lastWritten >= 0) {
            possible = {run.lastWritten, run.lastWritten + 1};
        } else {
            possible = {first};
            if (current >= 0)
                possible.append(current);
        }

        QByteArray data;
        const Outcome outcome =
            readEntry(settingsFile, dir.filePath(QStringLiteral("check-%1.ini").arg(kill)), &data);
        const QString context = QStringLiteral("kill %1 after %2 ms, last reported write %3: ")
                                    .arg(kill)
                                    .arg(delay)
                                    .arg(run.lastWritten);
        QCOMPARE(outcome.finishedCount, 1);
        if (outcome.error == EntryNotFound && current < 0 && run.lastWritten < 0) {
            // Killed before the first write of the group stored anything; the key pair may exist.
            ++foundNothing;
        } else {
            QVERIFY2(
                outcome.error == NoError,
                qPrintable(context + QStringLiteral("error %1 %2").arg(outcome.error).arg(outcome.message)));
            qint64 found = -1;
            for (qint64 n : std::as_const(possible)) {
                if (data == CrashWriter::writtenValue(n))
                    found = n;
            }
            QVERIFY2(found >= 0,
                     qPrintable(context + QStringLiteral("read back ") + QString::fromLatin1(data.left(40))));
            if (run.lastWritten >= 0 && found == run.lastWritten + 1)
                ++unreportedWrites;
            current = found;
            ++readBackWhole;
        }

        const QString keyProblem = unusableKeyPair();
        QVERIFY2(keyProblem.isEmpty(), qPrintable(context + keyProblem));
        const QStringList keyFiles = QDir(keyDirectory).entryList(QDir::Files | QDir::Hidden);
        for (const QString &name : keyFiles) {
            if (name.startsWith(QLatin1String(".tmp-")))
                ++leftoverTemporaryFiles;
            else
                QVERIFY2(name.endsWith(QLatin1String(".pem")), qPrintable(context + name));
        }
    }

    qInfo(
        "%d kills survived: %d read back whole (%d of them a write killed before it reported), "
        "%d before the first write stored anything; %lld writes reported; %d temporary key files left behind",
        kills, readBackWhole, unreportedWrites, foundNothing, writesReported, leftoverTemporaryFiles);
}

QTEST_GUILESS_MAIN(tst_CrashDuringWrite)
#include "tst_crashduringwrite.moc"
