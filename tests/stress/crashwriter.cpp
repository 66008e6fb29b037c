// SPDX-License-Identifier: BSD-3-Clause
//
// Writes one entry over and over until it is killed:
//   crashwriter <settings file> <key directory> <first counter>
// Each write stores CrashWriter::writtenValue(n) for n = first, first + 1, ...
// through the real write job, into an INI settings file and a host key
// directory. See crashwriter.h for what it prints.

#include "crashwriter.h"

#include <credvault.h>
#include <hostplatform.h>

#include <QCoreApplication>
#include <QSettings>

#include <cstdio>

using namespace Credvault;

namespace {

void report(const QByteArray &line)
{
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

class Writer : public QObject
{
    Q_OBJECT

public:
    Writer(const QString &settingsFile, qint64 first)
        : settings(settingsFile, QSettings::IniFormat)
        , counter(first)
    { }

    void writeNext()
    {
        auto *job = new WritePasswordJob(CrashWriter::service(), this);
        job->setKey(CrashWriter::key());
        job->setBinaryData(CrashWriter::writtenValue(counter));
        job->setSettings(&settings);
        connect(job, &Job::finished, this, [this](Job *job) {
            if (job->error() != NoError) {
                report("failed " + QByteArray::number(counter) + ' ' + QByteArray::number(job->error()) + ' '
                       + job->errorString().toUtf8());
                QCoreApplication::exit(1);
                return;
            }
            report("written " + QByteArray::number(counter));
            ++counter;
            writeNext();
        });
        job->start();
    }

private:
    QSettings settings;
    qint64 counter;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    bool ok = false;
    const qint64 first = arguments.value(3).toLongLong(&ok);
    if (arguments.size() != 4 || !ok) {
        std::fprintf(stderr, "usage: crashwriter <settings file> <key directory> <first counter>\n");
        return 2;
    }
    if (!HostPlatform::setKeyDirectory(arguments.at(2))) {
        std::fprintf(stderr, "crashwriter: cannot use the key directory: %s\n",
                     qPrintable(HostPlatform::lastJvmError()));
        return 2;
    }

    Writer writer(arguments.at(1), first);
    report("ready");
    writer.writeNext();
    return app.exec();
}

#include "crashwriter.moc"
