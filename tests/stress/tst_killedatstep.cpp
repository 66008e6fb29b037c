// SPDX-License-Identifier: BSD-3-Clause
//
// Kills a process at every step of a write, a delete and a delete-all (before
// and after each of its Java calls, between which its settings are written)
// and checks that every entry is then whole or gone: never listed but
// unreadable, never one write's bytes with another's mode.

#include "backendfixture.h"
#include "killedjob.h"

#include <QDir>
#include <QProcess>

using namespace Credvault;

namespace {

// What the child process is asked to do. The two write kinds differ in whether the key is already
// stored, and brokenEntry() uses the kind to decide which entry may have changed and which may be
// missing.
enum class KilledKind { WriteExisting, WriteNew, Delete, DeleteAll };

// The result goes to the child as its first argument, so these strings have to match the ones the
// child parses.
const char *programName(KilledKind kind)
{
    switch (kind) {
    case KilledKind::WriteExisting:
        return "write";
    case KilledKind::WriteNew:
        return "write-new";
    case KilledKind::Delete:
        return "delete";
    case KilledKind::DeleteAll:
        return "deleteall";
    }
    return "";
}

// Copies recursively and stops at the first failure, leaving a partial copy behind. QFile::copy()
// does not overwrite, so a target that already holds a file of the same name makes the copy fail.
bool copyDirectory(const QString &from, const QString &to)
{
    // mkpath() creates the directory with default permissions, so the source's are set on it
    // explicitly.
    if (!QDir().mkpath(to) || !QFile::setPermissions(to, QFile::permissions(from)))
        return false;
    const QDir source(from);
    // Hidden entries are included so that the copy also has files whose names begin with a dot.
    const QFileInfoList entries =
        source.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo &entry : entries) {
        const QString target = QDir(to).filePath(entry.fileName());
        if (entry.isDir() ? !copyDirectory(entry.filePath(), target) : !QFile::copy(entry.filePath(), target))
            return false;
    }
    return true;
}

// Either killed is set, or calls and error hold what the child printed; after a kill they keep
// their initial values. A non-empty problem means that the run tells nothing about the store.
struct ChildRun
{
    bool killed = false;
    quint64 calls = 0;
    int error = -1;
    QString problem;
};

// The store's directory holds "config/killed.conf" and "keys/".
QString settingsFile(const QString &store)
{
    // One path serves both settings modes: the child gets it as an argument, or its own settings
    // resolve to it through XDG_CONFIG_HOME. brokenEntry() reads this file in both cases.
    return QDir(store).filePath(QStringLiteral("config/") + KilledJob::service() + QStringLiteral(".conf"));
}

QString keyDirectory(const QString &store)
{
    return QDir(store).filePath(QStringLiteral("keys"));
}

// Runs one job in a child process on the given store and waits for its end. With killAt 0 the
// child runs to completion and the value of after has no effect.
ChildRun runChild(KilledKind kind, bool callersSettings, const QString &store, quint64 killAt, bool after)
{
    ChildRun result;
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(store).filePath(QStringLiteral("config")));
    // A JVM killed with its performance data file open leaves the file behind.
    environment.insert(QStringLiteral("JAVA_TOOL_OPTIONS"),
                       environment.value(QStringLiteral("JAVA_TOOL_OPTIONS"))
                           + QStringLiteral(" -XX:-UsePerfData"));
    // The own settings' runs work on the worker, the caller's on the job's thread.
    environment.insert(QStringLiteral("CREDVAULT_TEST_BACKGROUND"),
                       callersSettings ? QStringLiteral("0") : QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.start(QStringLiteral(KILLEDJOB_PATH),
                {QLatin1String(programName(kind)),
                 callersSettings ? settingsFile(store) : QStringLiteral("own"), keyDirectory(store),
                 QString::number(killAt), after ? QStringLiteral("after") : QStringLiteral("before")});
    // On a timeout the QProcess destructor kills the child that is still running, so it does not
    // outlive this call.
    if (!child.waitForFinished(60000)) {
        result.problem = QStringLiteral("the job's process did not end");
        return result;
    }
    // QProcess reports a process ended by a signal, as SIGKILL does, as CrashExit.
    result.killed = child.exitStatus() == QProcess::CrashExit;
    const QList<QByteArray> words = child.readAllStandardOutput().simplified().split(' ');
    if (!result.killed) {
        // A finished job prints four words: "calls 7 error 0" gives 7 at index 1 and 0 at index 3.
        // Other output, or a non-zero exit code, counts as a failure of the program and not as a
        // result of the job.
        if (child.exitCode() != 0 || words.size() != 4 || words.at(0) != "calls")
            result.problem = QStringLiteral("the job's process failed: ")
                + QString::fromLocal8Bit(child.readAllStandardError());
        result.calls = words.value(1).toULongLong();
        result.error = words.value(3).toInt();
    }
    return result;
}

// Why the store is not as a process killed at any moment may leave it, or a
// null string. The entry that the job changes may hold its old value or the
// new one, or be gone where the job removes it; all others are as they were.
QString brokenEntry(KilledKind kind, const QString &store, bool perUse = false)
{
    QSettings settings(settingsFile(store), QSettings::IniFormat);
    // The reads below run in this process, so its host keystore must first be pointed at the key
    // files of the store under check.
    if (!HostPlatform::setKeyDirectory(keyDirectory(store)))
        return QStringLiteral("the key directory does not open");
    // For a delete this is "a", the first stored key. A delete-all has no single changed entry;
    // mayBeGone covers it by kind.
    const QString changed =
        kind == KilledKind::WriteNew ? KilledJob::newKey() : KilledJob::storedKeys().first();
    QStringList keys = KilledJob::storedKeys();
    // The new key is checked for all kinds: where the job does not write it, it has to be absent.
    keys.append(KilledJob::newKey());
    for (const QString &key : std::as_const(keys)) {
        InspectableReadJob read(KilledJob::service());
        read.setKey(key);
        read.setSettings(&settings);
        // Entries made for every use ask for authentication on reading, so the answer has to be in
        // place before the read runs.
        if (perUse)
            HostPlatform::answerNextPrompt(HostPlatform::PromptAnswer::Biometric);
        const Outcome outcome = run(read);
        // Looks at the settings directly, independently of the job's result, to tell an entry that
        // is gone from one that is listed but cannot be read. For the key "b/c" this looks for
        // "b/c/data".
        const bool listed = settings.contains(key + QStringLiteral("/data"));
        // The new key was not in the store at the start, so its absence is accepted for all kinds,
        // including a write killed before it stored anything.
        const bool mayBeGone = key == KilledJob::newKey() || kind == KilledKind::DeleteAll
            || (kind == KilledKind::Delete && key == changed);
        // All three conditions are needed: an entry reported as not found but still listed, or one
        // that the job had no business removing, falls through to the error below.
        if (outcome.error == EntryNotFound && !listed && mayBeGone) {
            // A key pair that the gone entry left must not pass its
            // protection on to the next write, which asks for none.
            WritePasswordJob write(KilledJob::service());
            write.setKey(key);
            write.setTextData(QStringLiteral("written again"));
            write.setSettings(&settings);
            const Outcome written = run(write);
            // A separate job reads the value back, so the text compared comes from the store and
            // not from the job that wrote it.
            ReadPasswordJob again(KilledJob::service());
            again.setKey(key);
            again.setSettings(&settings);
            const Outcome reread = run(again);
            if (written.error != NoError || reread.error != NoError
                || again.textData() != QLatin1String("written again"))
                return QStringLiteral("%1, gone, then written again: %2 (%3), read %4 (%5)")
                    .arg(key)
                    .arg(int(written.error))
                    .arg(written.message)
                    .arg(int(reread.error))
                    .arg(reread.message);
            continue;
        }
        if (outcome.error != NoError)
            return QStringLiteral("%1: %2 (%3)%4")
                .arg(key)
                .arg(int(outcome.error))
                .arg(outcome.message, listed ? QStringLiteral(", yet listed") : QString());
        // Value and mode are compared together to catch a mix of two writes. For "a" the old state
        // is 14 bytes in Text mode and the new one 300 bytes in Binary mode; 14 bytes in Binary
        // mode match neither and are reported.
        const bool oldOne =
            read.textData().toUtf8() == KilledJob::oldValue(key) && read.record()->mode == JobPrivate::Text;
        // The new value is accepted just for the key that a write job changes; in another entry,
        // or after a delete, it is an error.
        const bool newOne = key == changed
            && (kind == KilledKind::WriteExisting || kind == KilledKind::WriteNew)
            && read.binaryData() == KilledJob::newValue() && read.record()->mode == JobPrivate::Binary;
        if (!oldOne && !newOne)
            return QStringLiteral("%1 reads as %2 bytes in mode %3")
                .arg(key)
                .arg(read.binaryData().size())
                .arg(int(read.record()->mode));
    }
    // Callers test isNull(), so success has to be a null string and not merely an empty one.
    return QString();
}

} // namespace

class tst_KilledAtStep : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void killedAtEveryStep_data();
    void killedAtEveryStep();

private:
    // Holds the stores of all rows and is removed with the test object.
    QTemporaryDir root;
};

void tst_KilledAtStep::initTestCase()
{
    // A failure here makes Qt Test skip the test functions, which build their paths from root.
    QVERIFY(root.isValid());
}

void tst_KilledAtStep::killedAtEveryStep_data()
{
    QTest::addColumn<KilledKind>("kind");
    QTest::addColumn<bool>("callersSettings");
    QTest::addColumn<bool>("perUse");
    // Six rows for each settings mode, twelve in all.
    for (const bool callers : {true, false}) {
        const char *settings = callers ? "caller's settings" : "own settings";
        QTest::addRow("write, existing entry, %s", settings) << KilledKind::WriteExisting << callers << false;
        QTest::addRow("write, new entry, %s", settings) << KilledKind::WriteNew << callers << false;
        QTest::addRow("delete, %s", settings) << KilledKind::Delete << callers << false;
        QTest::addRow("delete all, %s", settings) << KilledKind::DeleteAll << callers << false;
        // Key pairs made for every use, which a later write without options must not take on.
        QTest::addRow("delete, entries for every use, %s", settings) << KilledKind::Delete << callers << true;
        QTest::addRow("delete all, entries for every use, %s", settings)
            << KilledKind::DeleteAll << callers << true;
    }
}

void tst_KilledAtStep::killedAtEveryStep()
{
    QFETCH(KilledKind, kind);
    QFETCH(bool, callersSettings);
    QFETCH(bool, perUse);

    // The row's name contains spaces and commas, so its hash serves as the directory name.
    const QString rowDirectory = root.filePath(QString::number(qHash(QByteArray(QTest::currentDataTag()))));
    const QString original = rowDirectory + QStringLiteral("/original");
    {
        QVERIFY(QDir().mkpath(original + QStringLiteral("/config")));
        QVERIFY(HostPlatform::setKeyDirectory(keyDirectory(original)));
        // The enclosing block matters: the destructor of settings writes pending changes to the
        // file, which must happen before the store is copied below.
        QSettings settings(settingsFile(original), QSettings::IniFormat);
        for (const QString &key : KilledJob::storedKeys()) {
            WritePasswordJob write(KilledJob::service());
            write.setKey(key);
            write.setTextData(QString::fromUtf8(KilledJob::oldValue(key)));
            write.setSettings(&settings);
            if (perUse) {
                // A validity of 0 asks for authentication at each use of the key; brokenEntry()
                // then has to answer a prompt per read.
                write.setKeyProtection(RequireUserAuthentication);
                write.setUserAuthenticationValidity(0);
            }
            QCOMPARE(run(write).error, NoError);
        }
    }

    // Undisturbed, the job tells how many Java calls it makes.
    const QString whole = rowDirectory + QStringLiteral("/whole");
    QVERIFY(copyDirectory(original, whole));
    const ChildRun undisturbed = runChild(kind, callersSettings, whole, 0, false);
    QVERIFY2(undisturbed.problem.isEmpty(), qPrintable(undisturbed.problem));
    QCOMPARE(undisturbed.error, int(NoError));
    // With a count of 0 the loop below would not run at all and the row would pass without a
    // single kill.
    QVERIFY(undisturbed.calls > 0);
    QVERIFY2(brokenEntry(kind, whole, perUse).isNull(), qPrintable(brokenEntry(kind, whole, perUse)));

    // Calls are counted from 1, since 0 means no kill. With 7 calls the loops start 14 children.
    // Killing after call 3 and before call 4 are different cases, because the job may write its
    // settings between the two.
    for (quint64 call = 1; call <= undisturbed.calls; ++call) {
        for (const bool after : {false, true}) {
            const QString where = QStringLiteral("killed %1 Java call %2 of %3")
                                      .arg(after ? QStringLiteral("after") : QStringLiteral("before"))
                                      .arg(call)
                                      .arg(undisturbed.calls);
            // Names such as "3-0" (before call 3) and "3-1" (after it). Starting from a new copy
            // of the original keeps the effects of one kill out of the next.
            const QString store = rowDirectory + QStringLiteral("/%1-%2").arg(call).arg(after);
            QVERIFY(copyDirectory(original, store));
            const ChildRun killed = runChild(kind, callersSettings, store, call, after);
            QVERIFY2(killed.problem.isEmpty(), qPrintable(where + QStringLiteral(": ") + killed.problem));
            // The count comes from the undisturbed run, so the job has to make at least as many
            // calls here; with fewer it would finish before the kill, and that step would go
            // untested.
            QVERIFY2(killed.killed, qPrintable(where + QStringLiteral(": the job finished first")));
            const QString broken = brokenEntry(kind, store, perUse);
            QVERIFY2(broken.isNull(), qPrintable(where + QStringLiteral(": ") + broken));
        }
    }
    // Reached only when no check above failed, since a failing QVERIFY2 returns from the function.
    qInfo("%s: killed before and after each of %llu Java calls; every entry whole or gone",
          QTest::currentDataTag(), undisturbed.calls);
}

QTEST_GUILESS_MAIN(tst_KilledAtStep)
#include "tst_killedatstep.moc"
