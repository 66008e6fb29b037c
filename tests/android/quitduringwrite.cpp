// SPDX-License-Identifier: BSD-3-Clause
//
// Quits while a write job's keystore step runs on the worker:
//   quitduringwrite <settings file> <key directory> <key> <value>
// Background execution is on; the write makes a new entry, so its keystore
// step generates a key pair. The application quits as soon as that step has
// been handed to the worker, and main() returns.

#include <credvault.h>
#include <hostplatform.h>

#include <QCoreApplication>
#include <QSettings>
#include <QTimer>

#include <cstdio>

using namespace Credvault;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 5) {
        std::fprintf(stderr, "usage: quitduringwrite <settings file> <key directory> <key> <value>\n");
        return 2;
    }
    if (!HostPlatform::setKeyDirectory(arguments.at(2)))
        return 2;
    setBackgroundExecution(true);
    QSettings settings(arguments.at(1), QSettings::IniFormat);

    auto *job = new WritePasswordJob(QStringLiteral("quit"));
    job->setKey(arguments.at(3));
    job->setTextData(arguments.at(4));
    job->setSettings(&settings);
    QObject::connect(job, &Job::finished, [] { std::puts("finished"); });
    job->start();
    // The job's turn comes in the next event loop pass; quit right after it.
    QTimer::singleShot(0, &app, [] { QTimer::singleShot(0, qApp, &QCoreApplication::quit); });
    return app.exec();
}
