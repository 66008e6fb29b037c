// SPDX-License-Identifier: BSD-3-Clause
#include <credvault.h>

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

namespace {

const QString service = QStringLiteral("org.example.consumer");
const QString key = QStringLiteral("cpp-token");
const QString secret = QStringLiteral("from C++ \u00e9");

void fail(Credvault::Job *job, const char *what)
{
    std::fprintf(stderr, "%s: %d %s\n", what, int(job->error()), qPrintable(job->errorString()));
    QCoreApplication::exit(1);
}

void read()
{
    auto *job = new Credvault::ReadPasswordJob(service);
    job->setKey(key);
    QObject::connect(job, &Credvault::Job::finished, [](Credvault::Job *finished) {
        if (finished->error() != Credvault::NoError)
            return fail(finished, "read");
        const QString text = static_cast<Credvault::ReadPasswordJob *>(finished)->textData();
        std::printf("read: %s\n", qPrintable(text));
        QCoreApplication::exit(text == secret ? 0 : 1);
    });
    job->start();
}

} // namespace

// Writes an entry through the installed library and reads it back.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (!Credvault::isAvailable())
        return 1;

    auto *job = new Credvault::WritePasswordJob(service);
    job->setKey(key);
    job->setTextData(secret);
    QObject::connect(job, &Credvault::Job::finished, [](Credvault::Job *finished) {
        if (finished->error() != Credvault::NoError)
            return fail(finished, "write");
        read();
    });
    job->start();
    QTimer::singleShot(60000, &app, [] { QCoreApplication::exit(2); });
    return app.exec();
}
