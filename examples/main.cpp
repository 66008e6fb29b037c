// SPDX-License-Identifier: BSD-3-Clause
//
// credvault-example: stores, reads and deletes secrets from the command line.
//
//   credvault-example [--keystore DIR] write [--binary] SERVICE KEY   < secret
//   credvault-example [--keystore DIR] read SERVICE KEY               > secret
//   credvault-example [--keystore DIR] delete SERVICE KEY
//   credvault-example [--keystore DIR] demo
//
// write stores standard input as text, which must then be UTF-8; with
// --binary it stores the bytes as they are. demo writes a sample secret to
// org.credvault.example / demo-token, says how it was stored, reads it back,
// deletes the entry and shows that a read then finds none. Built for the host platform,
// entries go to the library's default settings (one settings file per service
// name), and the host keystore keeps its key pairs in DIR, by default
// "host-keystore" under the user's data location
// (~/.local/share/credvault-example/host-keystore). Built for the Secret
// Service, entries are items in the desktop's keyring, and --keystore is not
// offered. Exits with 0 on success, 1 when the command failed and 2 on a
// usage error.

#include <credvault.h>
#ifdef CREDVAULT_EXAMPLE_HOST_PLATFORM
#include <hostplatform.h>
#endif

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QMetaEnum>
#include <QSettings>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTextStream>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <memory>

using namespace Credvault;

namespace {

enum ExitCode { Success = 0, JobFailed = 1, UsageError = 2 };

#ifndef Q_OS_WIN
bool isOpen(int fd)
{
    return fcntl(fd, F_GETFD) != -1 || errno != EBADF;
}

// A descriptor that is closed when the program starts goes to the next file
// that anyone opens: with the host platform, one of the JVM's own files. Its
// bytes would then be stored as the secret, or the secret printed into it. So
// this runs from .preinit_array, before any library's initialisers (and so
// before the JVM starts): a closed standard input is refused, and a closed
// standard output or error is held by a read-only /dev/null, on which every
// print fails as it would on the closed descriptor.
void guardStandardDescriptors(int, char **, char **)
{
    if (!isOpen(STDIN_FILENO)) {
        static const char message[] =
            "credvault-example: standard input is closed; give it a file or a pipe (< /dev/null for none)\n";
        const ssize_t ignored = ::write(STDERR_FILENO, message, sizeof message - 1);
        Q_UNUSED(ignored);
        _exit(JobFailed);
    }
    for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        if (isOpen(fd))
            continue;
        const int placeholder = open("/dev/null", O_RDONLY);
        if (placeholder == -1 || (placeholder != fd && dup2(placeholder, fd) == -1))
            _exit(JobFailed);
        if (placeholder != fd)
            close(placeholder);
    }
}

[[gnu::section(".preinit_array"), gnu::used]] void (*guardAtStart)(int, char **,
                                                                   char **) = &guardStandardDescriptors;
#endif

QTextStream &err()
{
    static QTextStream stream(stderr);
    return stream;
}

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

// Runs one job to its end and reports its failure, if any, on standard error.
bool run(Job &job)
{
    QEventLoop loop;
    QObject::connect(&job, &Job::finished, &loop, &QEventLoop::quit);
    job.setAutoDelete(false);
    job.start();
    loop.exec();
    if (job.error() == NoError)
        return true;
    // The code's name, as Credvault::Error spells it: "EntryNotFound: Entry not found".
    const char *const name = QMetaEnum::fromType<Error>().valueToKey(job.error());
    err() << QCoreApplication::translate("main", "%1: %2")
                 .arg(name ? QString::fromLatin1(name) : QString::number(int(job.error())), job.errorString())
          << Qt::endl;
    return false;
}

bool isUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder(bytes);
    return !decoder.hasError();
}

bool write(const QString &service, const QString &key, const QByteArray &secret, bool binary)
{
    WritePasswordJob job(service);
    job.setKey(key);
    if (binary)
        job.setBinaryData(secret);
    else
        job.setTextData(QString::fromUtf8(secret));
    return run(job);
}

bool read(const QString &service, const QString &key, QByteArray *secret)
{
    ReadPasswordJob job(service);
    job.setKey(key);
    if (!run(job))
        return false;
    *secret = job.binaryData();
    return true;
}

bool remove(const QString &service, const QString &key)
{
    DeletePasswordJob job(service);
    job.setKey(key);
    return run(job);
}

int demo()
{
    const QString service = QStringLiteral("org.credvault.example");
    const QString key = QStringLiteral("demo-token");
    const QByteArray secret = QByteArrayLiteral("correct horse battery staple \xe2\x9c\x93");

    out() << "Writing a " << secret.size() << "-byte secret to " << service << " / " << key << Qt::endl;
    if (!write(service, key, secret, false))
        return JobFailed;

#ifdef CREDVAULT_EXAMPLE_HOST_PLATFORM
    const QByteArray record =
        QSettings(service, QString()).value(key + QStringLiteral("/data")).toByteArray();
    out() << "Stored record: " << record.size() << " bytes, starting " << record.left(8).toHex(' ')
          << Qt::endl;
    out() << "Record contains the secret in the clear: " << (record.contains(secret) ? "yes" : "no")
          << Qt::endl;
#elif defined(Q_OS_WIN)
    out() << "Stored as a generic credential of the user in the Windows Credential Manager" << Qt::endl;
#else
    out() << "Stored as an item of the desktop keyring's default collection" << Qt::endl;
#endif

    QByteArray readBack;
    if (!read(service, key, &readBack))
        return JobFailed;
    out() << "Read back " << readBack.size()
          << " bytes, equal to what was written: " << (readBack == secret ? "yes" : "no") << Qt::endl;
    if (readBack != secret)
        return JobFailed;

    if (!remove(service, key))
        return JobFailed;
    ReadPasswordJob gone(service);
    gone.setKey(key);
    gone.setAutoDelete(false);
    QEventLoop loop;
    QObject::connect(&gone, &Job::finished, &loop, &QEventLoop::quit);
    gone.start();
    loop.exec();
    out() << "Deleted; reading again gives: " << gone.errorString() << Qt::endl;
    return gone.error() == EntryNotFound ? Success : JobFailed;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("credvault-example"));
    // The library's messages in the user's language, where it has them.
    Credvault::installTranslations();

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Stores, reads and deletes secrets with Credvault."));
    parser.addHelpOption();
#ifdef CREDVAULT_EXAMPLE_HOST_PLATFORM
    const QCommandLineOption keystoreOption(
        QStringLiteral("keystore"), QStringLiteral("Directory of the host keystore's key pairs."),
        QStringLiteral("DIR"),
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/host-keystore"));
    parser.addOption(keystoreOption);
#endif
    const QCommandLineOption binaryOption(QStringLiteral("binary"),
                                          QStringLiteral("write: store standard input as bytes, not text."));
    parser.addOption(binaryOption);
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("write, read, delete or demo"));
    parser.addPositionalArgument(QStringLiteral("service"), QStringLiteral("The service name."),
                                 QStringLiteral("[SERVICE]"));
    parser.addPositionalArgument(QStringLiteral("key"), QStringLiteral("The entry's key."),
                                 QStringLiteral("[KEY]"));
    // process() would end the program with 1 on an unknown option; a usage
    // error ends it with 2. process() then handles --help and --help-all.
    if (!parser.parse(QCoreApplication::arguments())) {
        err() << parser.errorText() << Qt::endl << parser.helpText();
        return UsageError;
    }
    parser.process(app);

    const QStringList arguments = parser.positionalArguments();
    const QString command = arguments.value(0);
    const bool entryCommand = command == QLatin1String("write") || command == QLatin1String("read")
        || command == QLatin1String("delete");
    if (!(entryCommand && arguments.size() == 3)
        && !(command == QLatin1String("demo") && arguments.size() == 1)) {
        err() << parser.helpText();
        return UsageError;
    }

#ifdef CREDVAULT_EXAMPLE_HOST_PLATFORM
    // Without a working host platform every job fails; its start-up error says why. The
    // command still runs, so that the job reports its own failure as well.
    const QString platformError = HostPlatform::lastJvmError();
    if (!platformError.isEmpty())
        err() << "The host platform did not start: " << platformError << Qt::endl;
    QString keyDirectoryError;
    if (!HostPlatform::setKeyDirectory(parser.value(keystoreOption), &keyDirectoryError)
        && platformError.isEmpty()) {
        err() << "Cannot use the key directory " << parser.value(keystoreOption) << ": " << keyDirectoryError
              << Qt::endl;
        return JobFailed;
    }
#else
    if (!isAvailable())
        err() << "No Secret Service on the session bus: the jobs will fail." << Qt::endl;
#endif

    if (command == QLatin1String("demo")) {
        const int result = demo();
        out().flush();
        if (out().status() != QTextStream::Ok) {
            err() << "Could not write to standard output" << Qt::endl;
            return JobFailed;
        }
        return result;
    }

    const QString service = arguments.at(1);
    const QString key = arguments.at(2);
    if (command == QLatin1String("write")) {
        QFile input;
        QByteArray secret;
        if (input.open(stdin, QIODevice::ReadOnly))
            secret = input.readAll();
        if (!input.isOpen() || input.error() != QFileDevice::NoError) {
            // A directory, or a descriptor open for writing only: nothing read is no empty secret.
            err() << "Could not read standard input: " << input.errorString() << Qt::endl;
            return JobFailed;
        }
        const bool binary = parser.isSet(binaryOption);
        if (!binary && !isUtf8(secret)) {
            // Stored as text, the bytes that are not UTF-8 would turn into U+FFFD for good.
            err() << "The input is not UTF-8 text; use --binary to store it as bytes." << Qt::endl;
            return JobFailed;
        }
        return write(service, key, secret, binary) ? Success : JobFailed;
    }
    if (command == QLatin1String("read")) {
        QByteArray secret;
        if (!read(service, key, &secret))
            return JobFailed;
        // A full disk shows only when the bytes leave the buffer: flush() says so.
        QFile output;
        if (!output.open(stdout, QIODevice::WriteOnly) || output.write(secret) != secret.size()
            || !output.flush()) {
            err() << "Could not print the secret: " << output.errorString() << Qt::endl;
            return JobFailed;
        }
        return Success;
    }
    return remove(service, key) ? Success : JobFailed;
}
