// SPDX-License-Identifier: BSD-3-Clause
//
// Lists services' entries and reads them back in a process of its own:
//   readentries <key directory> <user settings directory> <settings file or -> <service>=<key>,<key>...
// Without a settings file ("-"), each service's own settings are used, in the
// user settings directory. Prints, per service, "list <service> <error code>
// <key>,<key>..." and, per key, "read <service> <key> <error code> <text>".

#include <credvault.h>
#include <hostplatform.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QSettings>

#include <cstdio>
#include <memory>

using namespace Credvault;

namespace {

void run(Job &job)
{
    QEventLoop loop;
    job.setAutoDelete(false);
    QObject::connect(&job, &Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 5) {
        std::fprintf(stderr,
                     "usage: readentries <key directory> <user settings directory> "
                     "<settings file or -> <service>=<key>,<key>...\n");
        return 2;
    }
    if (!HostPlatform::setKeyDirectory(arguments.at(1)))
        return 2;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, arguments.at(2));
    std::unique_ptr<QSettings> settings;
    if (arguments.at(3) != QLatin1String("-"))
        settings = std::make_unique<QSettings>(arguments.at(3), QSettings::IniFormat);

    for (const QString &group : arguments.mid(4)) {
        const QString service = group.section(QLatin1Char('='), 0, 0);
        const QStringList keys = group.section(QLatin1Char('='), 1).split(QLatin1Char(','));
        ListPasswordsJob list(service);
        list.setSettings(settings.get());
        run(list);
        std::printf("list %s %d %s\n", qPrintable(service), int(list.error()),
                    qPrintable(list.keys().join(QLatin1Char(','))));
        for (const QString &key : keys) {
            ReadPasswordJob read(service);
            read.setKey(key);
            read.setSettings(settings.get());
            run(read);
            std::printf("read %s %s %d %s\n", qPrintable(service), qPrintable(key), int(read.error()),
                        qPrintable(read.textData()));
        }
    }
    return 0;
}
