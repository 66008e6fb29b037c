// SPDX-License-Identifier: BSD-3-Clause
//
// Runs jobs on one entry when told to, for tests that race processes:
//   entryworker <settings file> <key directory> <key> <milliseconds> <step>...
// A step is "write=<value>", "delete" or "read"; the steps run in order, one
// job after the other, round after round, until the time is up (at least one
// round). Prints "ready" once the host keystore is set up and waits for a line
// on its standard input. Then prints, per job, "<step> <error code> <data read
// or message>", and "done" at the end.

#include <credvault.h>
#include <hostplatform.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSettings>

#include <cstdio>

using namespace Credvault;

namespace {

class Worker : public QObject
{
    Q_OBJECT

public:
    Worker(const QString &settingsFile, const QString &key, const QStringList &steps)
        : settings(settingsFile, QSettings::IniFormat)
        , key(key)
        , steps(steps)
    { }

    void start(int milliseconds)
    {
        deadline.setRemainingTime(milliseconds);
        runNext();
    }

    void runNext()
    {
        // At least one round, however slowly the process got here.
        if (next > 0 && next % steps.size() == 0 && deadline.hasExpired()) {
            std::puts("done");
            std::fflush(stdout);
            QCoreApplication::quit();
            return;
        }
        const QString step = steps.at(next++ % steps.size());
        Job *job = nullptr;
        if (step.startsWith(QLatin1String("write="))) {
            auto *write = new WritePasswordJob(QStringLiteral("race"), this);
            write->setTextData(step.mid(6));
            job = write;
        } else if (step == QLatin1String("delete")) {
            job = new DeletePasswordJob(QStringLiteral("race"), this);
        } else {
            job = new ReadPasswordJob(QStringLiteral("race"), this);
        }
        job->setKey(key);
        job->setSettings(&settings);
        connect(job, &Job::finished, this, [this, step](Job *job) {
            const auto *read = qobject_cast<ReadPasswordJob *>(job);
            const QString detail = job->error() != NoError ? job->errorString()
                : read                                     ? read->textData()
                                                           : QString();
            std::printf("%s %d %s\n", qPrintable(step), int(job->error()), qPrintable(detail));
            runNext();
        });
        job->start();
    }

private:
    QSettings settings;
    const QString key;
    const QStringList steps;
    QDeadlineTimer deadline;
    qsizetype next = 0;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const int milliseconds = arguments.value(4).toInt();
    if (arguments.size() < 6 || milliseconds <= 0) {
        std::fprintf(stderr,
                     "usage: entryworker <settings file> <key directory> <key> <milliseconds> <step>...\n");
        return 2;
    }
    if (!HostPlatform::setKeyDirectory(arguments.at(2))) {
        std::fprintf(stderr, "entryworker: cannot use the key directory: %s\n",
                     qPrintable(HostPlatform::lastJvmError()));
        return 2;
    }
    Worker worker(arguments.at(1), arguments.at(3), arguments.mid(5));

    std::puts("ready");
    std::fflush(stdout);
    char line[16];
    if (!std::fgets(line, sizeof line, stdin))
        return 2;
    worker.start(milliseconds);
    return app.exec();
}

#include "entryworker.moc"
