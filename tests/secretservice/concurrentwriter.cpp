// SPDX-License-Identifier: BSD-3-Clause
// Writes one entry a number of times, for tests that race two processes:
//   concurrentwriter SERVICE KEY text|binary VALUE COUNT
// Prints the error of the first write that fails and exits 1 then, else 0.
#include "credvault.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 6)
        return 2;
    const bool binary = arguments.at(3) == QLatin1String("binary");
    const int count = arguments.at(5).toInt();
    for (int round = 0; round < count; ++round) {
        Credvault::WritePasswordJob job(arguments.at(1));
        job.setAutoDelete(false);
        job.setKey(arguments.at(2));
        if (binary)
            job.setBinaryData(arguments.at(4).toUtf8());
        else
            job.setTextData(arguments.at(4));
        QSignalSpy finished(&job, &Credvault::Job::finished);
        job.start();
        if (!finished.wait(30000)) {
            std::fprintf(stderr, "write %d did not finish\n", round);
            return 1;
        }
        if (job.error() != Credvault::NoError) {
            std::fprintf(stderr, "write %d: error %d: %s\n", round, int(job.error()),
                         qPrintable(job.errorString()));
            return 1;
        }
    }
    return 0;
}
