// SPDX-License-Identifier: BSD-3-Clause
#include <credvault.h>

#include <QCoreApplication>
#include <QDebug>
#include <QLocale>
#include <QTimer>
#include <QTranslator>

#include <cstdio>

namespace {

// Checks a write, a read and a read of a missing key by chaining three jobs on the application's
// event loop. Each job's finished slot starts the next one, so the read can't run before the write
// has succeeded. The process's exit code carries the result: 0 comes only from the last step, 1
// from a failed check and 2 from the timeout.
const QString service = QStringLiteral("org.example.consumer");
const QString key = QStringLiteral("cpp-token");
// The non-ASCII last character makes the comparison in read() fail if the text's encoding is not
// kept on the way.
const QString secret = QStringLiteral("from C++ \u00e9");

void fail(Credvault::Job *job, const char *what)
{
    // exit() only asks the event loop to end, so callers return right after this to keep the next
    // job from starting.
    std::fprintf(stderr, "%s: %d %s\n", what, int(job->error()), qPrintable(job->errorString()));
    QCoreApplication::exit(1);
}

// With the German catalogue installed, a job's message is German, and its
// error code prints as its name.
void readMissing()
{
    auto *job = new Credvault::ReadPasswordJob(service);
    job->setKey(QStringLiteral("never written"));
    QObject::connect(job, &Credvault::Job::finished, [](Credvault::Job *finished) {
        QString printed;
        QDebug(&printed) << finished->error();
        std::printf("missing: %s %s\n", qPrintable(printed), qPrintable(finished->errorString()));
        const bool german = finished->errorString() == QStringLiteral("Eintrag nicht gefunden");
        // QDebug leaves a space after the value it streams, hence trimmed() before the exact
        // comparison.
        QCoreApplication::exit(german && printed.trimmed() == QStringLiteral("Credvault::EntryNotFound") ? 0
                                                                                                         : 1);
    });
    job->start();
}

void read()
{
    auto *job = new Credvault::ReadPasswordJob(service);
    job->setKey(key);
    QObject::connect(job, &Credvault::Job::finished, [](Credvault::Job *finished) {
        if (finished->error() != Credvault::NoError)
            return fail(finished, "read");
        // The cast holds because this slot is connected only to the ReadPasswordJob made above.
        const QString text = static_cast<Credvault::ReadPasswordJob *>(finished)->textData();
        std::printf("read: %s\n", qPrintable(text));
        if (text != secret)
            return QCoreApplication::exit(1);
        readMissing();
    });
    job->start();
}

} // namespace

// Writes an entry through the installed library and reads it back, then reads
// a missing one with the library's German catalogue installed.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (!Credvault::isAvailable())
        return 1;
    // As an app loads the library's catalogue for the user's language.
    QTranslator translator;
    // The translator has to be installed before the jobs run, since readMissing() compares the
    // message with its German text.
    if (!translator.load(QLocale(QLocale::German), QStringLiteral("credvault"), QStringLiteral("_"),
                         QStringLiteral(CREDVAULT_TRANSLATIONS_DIR))
        || !QCoreApplication::installTranslator(&translator)) {
        std::fprintf(stderr, "Could not load credvault_de.qm from %s\n", CREDVAULT_TRANSLATIONS_DIR);
        return 1;
    }

    auto *job = new Credvault::WritePasswordJob(service);
    job->setKey(key);
    job->setTextData(secret);
    QObject::connect(job, &Credvault::Job::finished, [](Credvault::Job *finished) {
        if (finished->error() != Credvault::NoError)
            return fail(finished, "write");
        read();
    });
    job->start();
    // Started once, so the 60 seconds cover all three jobs together.
    QTimer::singleShot(60000, &app, [] { QCoreApplication::exit(2); });
    return app.exec();
}
