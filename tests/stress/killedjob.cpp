// SPDX-License-Identifier: BSD-3-Clause
//
// Runs one job and is killed at a chosen Java call of it; see killedjob.h.

#include "killedjob.h"

#include <credvault.h>
#include <hostplatform.h>

#include <QCoreApplication>
#include <QSettings>

#include <cstdio>
#include <memory>

using namespace Credvault;

// Builds the job named by the first argument, arms the kill, then starts the job and runs the
// event loop until it finishes. A run that reaches the finished handler prints its count of Java
// calls and the job's error, and exits with 0 even if the job failed; bad arguments or a failed
// set-up give 2.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    bool ok = false;
    const quint64 killAt = arguments.value(4).toULongLong(&ok);
    if (arguments.size() != 6 || !ok) {
        std::fprintf(stderr,
                     "usage: killedjob <job> <settings file|own> <key directory> <kill at call> "
                     "<before|after>\n");
        return 2;
    }
    if (!HostPlatform::setKeyDirectory(arguments.at(3))) {
        std::fprintf(stderr, "killedjob: cannot use the key directory: %s\n",
                     qPrintable(HostPlatform::lastJvmError()));
        return 2;
    }
    // Stays null for "own", so the job is then given no settings object. Otherwise it lives until
    // main() returns, after the event loop has ended, as the job uses it through a plain pointer.
    std::unique_ptr<QSettings> settings;
    if (arguments.at(2) != QLatin1String("own"))
        settings = std::make_unique<QSettings>(arguments.at(2), QSettings::IniFormat);

    Job *job = nullptr;
    const QString kind = arguments.at(1);
    // Matches by prefix: "write-new" writes the new key, any other name starting with "write" the
    // first stored one.
    if (kind.startsWith(QLatin1String("write"))) {
        auto *write = new WritePasswordJob(KilledJob::service());
        write->setKey(kind == QLatin1String("write-new") ? KilledJob::newKey()
                                                         : KilledJob::storedKeys().first());
        write->setBinaryData(KilledJob::newValue());
        job = write;
    } else if (kind == QLatin1String("delete")) {
        auto *remove = new DeletePasswordJob(KilledJob::service());
        remove->setKey(KilledJob::storedKeys().first());
        job = remove;
    } else if (kind == QLatin1String("deleteall")) {
        job = new DeleteAllPasswordsJob(KilledJob::service());
    } else {
        std::fprintf(stderr, "killedjob: unknown job %s\n", qPrintable(kind));
        return 2;
    }
    job->setSettings(settings.get());
    setBackgroundExecution(qEnvironmentVariableIntValue("CREDVAULT_TEST_BACKGROUND") == 1);
    QObject::connect(job, &Job::finished, &app, [](Job *job) {
        std::printf("calls %llu error %d\n", static_cast<unsigned long long>(HostPlatform::javaCallCount()),
                    int(job->error()));
        std::fflush(stdout);
        QCoreApplication::exit(0);
    });
    // The key directory is set up by now, so the printed count leaves out its calls. Counting and
    // the kill point must be in place before start(), or the job's first calls could be missed.
    HostPlatform::resetJavaCallCount();
    HostPlatform::setJavaCallCounting(true);
    HostPlatform::killAtJavaCall(killAt,
                                 arguments.at(5) == QLatin1String("after")
                                     ? HostPlatform::KillPoint::AfterCall
                                     : HostPlatform::KillPoint::BeforeCall);
    job->start();
    return app.exec();
}
