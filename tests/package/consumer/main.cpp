// SPDX-License-Identifier: BSD-3-Clause
#include <credvault.h>

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

// Runs one job through the installed library and checks what it reports.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (!Credvault::isAvailable())
        return 1;

    auto *job = new Credvault::ReadPasswordJob(QString());
    QObject::connect(job, &Credvault::Job::finished, &app, [](Credvault::Job *finished) {
        const bool expected = finished->error() == Credvault::EntryNotFound;
        std::printf("%s\n", qPrintable(finished->errorString()));
        QCoreApplication::exit(expected ? 0 : 1);
    });
    job->start();
    QTimer::singleShot(60000, &app, [] { QCoreApplication::exit(2); });
    return app.exec();
}
