// SPDX-License-Identifier: BSD-3-Clause
// Writes one entry a number of times, for tests that race two processes or
// kill one in the middle of a write:
//   entrywriter SERVICE KEY SIZE SEED COUNT
// The value is entryValue(SIZE, SEED). Prints the error of the first write that
// fails and exits 1 then, else 0.
#include "credvault.h"
#include "entryvalue.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 6)
        return 2;
    const QByteArray value = entryValue(arguments.at(3).toInt(), arguments.at(4).toInt());
    const int count = arguments.at(5).toInt();
    for (int round = 0; round < count; ++round) {
        Credvault::WritePasswordJob job(arguments.at(1));
        job.setAutoDelete(false);
        job.setKey(arguments.at(2));
        job.setBinaryData(value);
        QSignalSpy finished(&job, &Credvault::Job::finished);
        job.start();
        if (!finished.wait(60000)) {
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
