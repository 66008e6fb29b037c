// SPDX-License-Identifier: BSD-3-Clause
//
// Processes run jobs on the same entry at the same time, through one settings
// file and one host key directory. Every job must report what it would have
// reported had the jobs run one after the other: a write and a delete always
// succeed, and a read finds a value that was written or no entry at all,
// never a record without its key pair or under another one.

#include "backendfixture.h"

#include <QProcess>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace Credvault;

class tst_ProcessRace : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void jobsOfTwoProcessesRunOneAfterTheOther_data();
    void jobsOfTwoProcessesRunOneAfterTheOther();
    void jobWaitsWhileAnotherProcessHasTheSettings();

private:
    BackendFixture fixture;
};

void tst_ProcessRace::jobsOfTwoProcessesRunOneAfterTheOther_data()
{
    QTest::addColumn<QList<QStringList>>("workers");
    // Each delete makes the next write a new entry's first, which makes its key pair.
    QTest::newRow("new entry, made by both")
        << QList<QStringList> {{QStringLiteral("3000"), QStringLiteral("delete"),
                                QStringLiteral("write=first"), QStringLiteral("read")},
                               {QStringLiteral("3000"), QStringLiteral("delete"),
                                QStringLiteral("write=second"), QStringLiteral("read")},
                               {QStringLiteral("3000"), QStringLiteral("read")}};
    QTest::newRow("rewrite and delete") << QList<QStringList> {
        {QStringLiteral("3000"), QStringLiteral("write=first"), QStringLiteral("read")},
        {QStringLiteral("3000"), QStringLiteral("delete"), QStringLiteral("read")},
        {QStringLiteral("3000"), QStringLiteral("read")}};
}

void tst_ProcessRace::jobsOfTwoProcessesRunOneAfterTheOther()
{
    QFETCH(QList<QStringList>, workers);
    const QString settingsFile =
        fixture.dir.filePath(QString::fromLatin1(QTest::currentDataTag()) + QStringLiteral(".ini"));
    const QString keyDirectory =
        fixture.dir.filePath(QString::fromLatin1(QTest::currentDataTag()) + QStringLiteral(" keys"));

    std::vector<std::unique_ptr<QProcess>> processes;
    for (const QStringList &steps : std::as_const(workers)) {
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(QStringLiteral(ENTRYWORKER_PATH),
                       QStringList {settingsFile, keyDirectory, QStringLiteral("entry")} + steps);
        processes.push_back(std::move(process));
    }
    // All of them set up first, so that their jobs overlap.
    for (const auto &process : processes) {
        while (!process->canReadLine() && process->waitForReadyRead(60000)) { }
        QCOMPARE(process->readLine(), QByteArray("ready\n"));
    }
    for (const auto &process : processes)
        process->write("go\n");

    for (const auto &process : processes) {
        QVERIFY(process->waitForFinished(300000));
        QCOMPARE(process->exitStatus(), QProcess::NormalExit);
        QCOMPARE(process->exitCode(), 0);
        const QList<QByteArray> lines = process->readAllStandardOutput().split('\n');
        if (qEnvironmentVariableIsSet("DEBUGRACE")) {
            QMap<QByteArray, int> c;
            for (auto &l : lines)
                c[l]++;
            qDebug() << c;
        }
        QCOMPARE(lines.value(lines.size() - 2), QByteArray("done"));
        for (const QByteArray &line : lines.mid(0, lines.size() - 2)) {
            const bool serialOutcome = line.startsWith("write=") ? line.endsWith(" 0 ")
                : line.startsWith("delete")
                ? line == "delete 0 "
                : line == "read 0 first" || line == "read 0 second" || line == "read 1 Entry not found";
            QVERIFY2(serialOutcome, line.constData());
        }
    }
}

void tst_ProcessRace::jobWaitsWhileAnotherProcessHasTheSettings()
{
    // Every process of the app, whatever version of the library it runs,
    // holds an flock() on this file beside the settings file for the whole of a job.
    const QString settingsFile = fixture.dir.filePath(QStringLiteral("held.ini"));
    const int held = ::open(QFile::encodeName(settingsFile + QStringLiteral(".credvault.lock")).constData(),
                            O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    QVERIFY(held >= 0);
    QCOMPARE(::flock(held, LOCK_EX), 0);

    QProcess worker;
    worker.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    worker.start(QStringLiteral(ENTRYWORKER_PATH),
                 {settingsFile, fixture.dir.filePath(QStringLiteral("held keys")), QStringLiteral("entry"),
                  QStringLiteral("1"), QStringLiteral("write=value")});
    QVERIFY(worker.waitForReadyRead(60000));
    worker.write("go\n");
    QVERIFY(!worker.waitForFinished(1500));
    QVERIFY(!QFile::exists(settingsFile));

    ::close(held);
    QVERIFY(worker.waitForFinished(60000));
    QCOMPARE(worker.exitCode(), 0);
    const QByteArray output = worker.readAllStandardOutput();
    QVERIFY2(output.endsWith("write=value 0 \ndone\n"), output.constData());
    QVERIFY(QFile::exists(settingsFile));
}

QTEST_GUILESS_MAIN(tst_ProcessRace)
#include "tst_processrace.moc"
