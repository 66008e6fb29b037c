// SPDX-License-Identifier: BSD-3-Clause
// A native crash makes the JVM write a report of process memory: it must land
// where only this user can read it, never in the working directory.

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

// Starts a small program that brings up the JVM and then crashes, once for each data row, and
// checks where the JVM's report lands and who can read it. A row sets up working, runtime and tmp
// directories under a fresh root, points the child's XDG_RUNTIME_DIR and TMPDIR at them, and names
// the directory that must hold the report, or none. The search covers the whole root, so a report
// in an unexpected place fails the row just as a missing one does.
class tst_HostCrashReport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void reportStaysPrivate_data();
    void reportStaysPrivate();
};

namespace {

bool makeDirectory(const QString &path, mode_t mode)
{
    // The umask trims the mode mkpath creates with, so chmod sets the exact bits afterwards, such
    // as 01777 for tmp.
    return QDir().mkpath(path) && chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// Every file below root whose name starts with one of the JVM's report names.
QStringList reportsBelow(const QString &root)
{
    QStringList found;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (it.fileName().startsWith(QLatin1String("hs_err"))
            || it.fileName().startsWith(QLatin1String("replay")))
            found.append(path);
    }
    return found;
}

} // namespace

void tst_HostCrashReport::reportStaysPrivate_data()
{
    QTest::addColumn<bool>("runtimeDirectorySet");
    QTest::addColumn<int>("runtimeMode");
    QTest::addColumn<int>("tempReportDirectoryMode"); // 0: not made in advance
    QTest::addColumn<QString>("expectedDirectory"); // relative to the test's root; empty: no report

    const QString tempReports = QStringLiteral("tmp/credvault-host-") + QString::number(geteuid());
    QTest::newRow("runtime directory") << true << 0700 << 0 << QStringLiteral("runtime/credvault-host");
    QTest::newRow("no runtime directory") << false << 0700 << 0 << tempReports;
    QTest::newRow("runtime directory others can enter") << true << 0755 << 0 << tempReports;
    // The fallback directory already exists with mode 0755, so no report at all is expected rather
    // than one where others can enter.
    QTest::newRow("temp directory others can enter") << false << 0700 << 0755 << QString();
}

void tst_HostCrashReport::reportStaysPrivate()
{
    QFETCH(bool, runtimeDirectorySet);
    QFETCH(int, runtimeMode);
    QFETCH(int, tempReportDirectoryMode);
    QFETCH(QString, expectedDirectory);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString working = root.filePath(QStringLiteral("working"));
    const QString runtime = root.filePath(QStringLiteral("runtime"));
    const QString temp = root.filePath(QStringLiteral("tmp"));
    QVERIFY(makeDirectory(working, 0755));
    QVERIFY(makeDirectory(runtime, mode_t(runtimeMode)));
    QVERIFY(makeDirectory(temp, 01777));
    // In the 0755 row the report directory also exists in advance with that mode, yet the report
    // must go below tmp.
    if (runtimeMode != 0700)
        QVERIFY(makeDirectory(runtime + QStringLiteral("/credvault-host"), mode_t(runtimeMode)));
    if (tempReportDirectoryMode != 0)
        QVERIFY(makeDirectory(temp + QStringLiteral("/credvault-host-") + QString::number(geteuid()),
                              mode_t(tempReportDirectoryMode)));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The test's own session may set this variable, and a row without a runtime directory needs it
    // absent, not inherited.
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    if (runtimeDirectorySet)
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("TMPDIR"), temp);

    QProcess child;
    child.setProcessEnvironment(environment);
    child.setWorkingDirectory(working);
    // No core file: the test is about the JVM's own report.
    child.setChildProcessModifier([] {
        const rlimit noCore {0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
    });
    child.start(QStringLiteral(CRASHAFTERJVMSTART_PATH), {});
    QVERIFY2(child.waitForStarted(), qPrintable(child.errorString()));
    // Read while the child runs, as processId() gives 0 after it has ended; the report's file name
    // contains it.
    const qint64 pid = child.processId();
    QVERIFY2(child.waitForFinished(120000), qPrintable(child.errorString()));
    const QByteArray output = child.readAllStandardOutput() + child.readAllStandardError();
    // Shows that the JVM was up before the crash; without that, the row expecting no report would
    // prove nothing.
    QVERIFY2(output.startsWith("started"), output.constData());
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    QCOMPARE(reportsBelow(working), QStringList());
    const QStringList reports = reportsBelow(root.path());
    if (expectedDirectory.isEmpty()) {
        QCOMPARE(reports, QStringList());
        return;
    }
    const QString directory = root.filePath(expectedDirectory);
    QCOMPARE(reports, QStringList(directory + QStringLiteral("/hs_err_pid%1.log").arg(pid)));
    struct stat info;
    // lstat does not follow a symbolic link, so a link to a private directory fails the S_ISDIR
    // check.
    QCOMPARE(lstat(QFile::encodeName(directory).constData(), &info), 0);
    QVERIFY(S_ISDIR(info.st_mode));
    QCOMPARE(info.st_uid, geteuid());
    QCOMPARE(info.st_mode & 0777, mode_t(0700));
}

QTEST_GUILESS_MAIN(tst_HostCrashReport)
#include "tst_hostcrashreport.moc"
