// SPDX-License-Identifier: BSD-3-Clause
//
// credvault-bench-windows: the Windows Credential Manager backend's jobs
// against the raw CredReadW, CredWriteW and CredDeleteW calls that do the same
// work, on the same store in one run, alternating, with 1 and 1,000 entries in
// the service and for a value of 64 KiB. Each raw baseline makes the calls
// that the job needs (a write reads the old head first, to keep to the
// ownership rule; a value of 64 KiB is 26 blobs and a head); the plain call
// alone is shown beside it. Prints a Markdown table. Run it under Wine with
// benchmarks/run-windows.sh, or on Windows.
//   credvault-bench-windows [--quick]

#include "credvault.h"
#include "samples.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTextStream>

#include <functional>

#include <windows.h>
// After windows.h, whose types it uses.
#include <wincred.h>

using namespace Credvault;
using namespace Credvault::Bench;

namespace {

constexpr int blobSize = 2560;

// Spelled as the library spells names of the plain alphabet.
QString headTarget(const QString &service, const QString &key)
{
    return QStringLiteral("credvault/") + service + QLatin1Char('/') + key;
}

const wchar_t *wide(const QString &text)
{
    return reinterpret_cast<const wchar_t *>(text.utf16());
}

bool rawWrite(const QString &target, const QByteArray &blob, const QString &comment)
{
    QString name = target;
    QString user = QStringLiteral("Credvault");
    QString note = comment;
    CREDENTIALW credential = {};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = reinterpret_cast<wchar_t *>(name.data());
    credential.UserName = reinterpret_cast<wchar_t *>(user.data());
    credential.Comment = reinterpret_cast<wchar_t *>(note.data());
    credential.CredentialBlobSize = DWORD(blob.size());
    credential.CredentialBlob = reinterpret_cast<BYTE *>(const_cast<char *>(blob.constData()));
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    return CredWriteW(&credential, 0);
}

QByteArray rawRead(const QString &target)
{
    PCREDENTIALW credential = nullptr;
    if (!CredReadW(wide(target), CRED_TYPE_GENERIC, 0, &credential))
        return QByteArray();
    QByteArray blob(reinterpret_cast<const char *>(credential->CredentialBlob),
                    qsizetype(credential->CredentialBlobSize));
    CredFree(credential);
    return blob;
}

void rawDelete(const QString &target)
{
    CredDeleteW(wide(target), CRED_TYPE_GENERIC, 0);
}

void runJob(Job &job)
{
    job.setAutoDelete(false);
    QEventLoop loop;
    QObject::connect(&job, &Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec();
    if (job.error() != NoError)
        qFatal("%s", qPrintable(job.errorString()));
}

void writeEntry(const QString &service, const QString &key, const QByteArray &value)
{
    WritePasswordJob job(service);
    job.setKey(key);
    job.setBinaryData(value);
    runJob(job);
}

qint64 timed(const std::function<void()> &run)
{
    QElapsedTimer timer;
    timer.start();
    run();
    return timer.nsecsElapsed();
}

struct Comparison
{
    Comparison(const QString &operation, const QString &baseline)
        : operation(operation)
        , baseline(baseline)
    { }

    QString operation;
    QString baseline;
    Samples job;
    Samples raw;
    Samples plain;
};

// Runs job, raw and plain in turn, @p rounds times, each after @p setUp (untimed).
void compare(Comparison &comparison, int rounds, const std::function<void()> &setUp,
             const std::function<void()> &job, const std::function<void()> &raw,
             const std::function<void()> &plain)
{
    for (int round = 0; round < rounds; ++round) {
        // Alternating which goes first, so that neither always follows the other.
        const bool jobFirst = round % 2 == 0;
        setUp();
        if (jobFirst)
            comparison.job.add(timed(job));
        setUp();
        comparison.raw.add(timed(raw));
        setUp();
        comparison.plain.add(timed(plain));
        if (!jobFirst) {
            setUp();
            comparison.job.add(timed(job));
        }
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const bool quick = app.arguments().contains(QStringLiteral("--quick"));
    QTextStream out(stdout);
    QList<Comparison> results;
    const QByteArray small("a token of some forty bytes, as is usual");

    for (const int entries : {1, 1000}) {
        const QString service = QStringLiteral("bench-%1").arg(entries);
        const QString key = QStringLiteral("key-0");
        const QString head = headTarget(service, key);
        for (int index = 0; index < entries; ++index)
            writeEntry(service, QStringLiteral("key-%1").arg(index), small);
        const int rounds = quick ? 20 : (entries == 1 ? 200 : 100);
        const QString comment = QStringLiteral("credvault:1;mode=Binary");
        const QString suffix = QStringLiteral(", %1 entries").arg(entries);
        auto nothing = [] {
        };

        Comparison read(QStringLiteral("read") + suffix, QStringLiteral("CredReadW"));
        compare(
            read, rounds, nothing,
            [&] {
                ReadPasswordJob job(service);
                job.setKey(key);
                runJob(job);
            },
            [&] { rawRead(head); }, [&] { rawRead(head); });
        results.append(read);

        Comparison write(QStringLiteral("write, existing entry") + suffix,
                         QStringLiteral("CredReadW + CredWriteW"));
        compare(
            write, rounds, nothing, [&] { writeEntry(service, key, small); },
            [&] {
                rawRead(head);
                rawWrite(head, small, comment);
            },
            [&] { rawWrite(head, small, comment); });
        results.append(write);

        Comparison remove(QStringLiteral("delete") + suffix, QStringLiteral("CredReadW + CredDeleteW"));
        compare(
            remove, rounds, [&] { rawWrite(head, small, comment); },
            [&] {
                DeletePasswordJob job(service);
                job.setKey(key);
                runJob(job);
            },
            [&] {
                rawRead(head);
                rawDelete(head);
            },
            [&] { rawDelete(head); });
        results.append(remove);

        DeleteAllPasswordsJob cleanUp(service);
        runJob(cleanUp);
    }

    // A value of 64 KiB: 26 blobs and a head.
    {
        const QString service = QStringLiteral("bench-large");
        const QString key = QStringLiteral("value");
        const QString head = headTarget(service, key);
        const QByteArray value(64 * 1024, 'v');
        const int parts = int((value.size() + blobSize - 1) / blobSize);
        const int rounds = quick ? 5 : 40;
        // The raw calls work on credentials of their own, beside the entry's.
        const QString rawHead = headTarget(QStringLiteral("bench-large-raw"), key);
        // As the job's, each write's parts have names of their own.
        int rawGeneration = 0;
        auto partTarget = [&](int index, int generation) {
            return rawHead + QStringLiteral("/%1.%2").arg(generation, 16, 16, QLatin1Char('0')).arg(index);
        };
        auto nothing = [] {
        };
        writeEntry(service, key, value);
        for (int index = 0; index < parts; ++index)
            rawWrite(partTarget(index, 0), value.mid(index * blobSize, blobSize), QStringLiteral("part"));

        Comparison write(QStringLiteral("write 64 KiB"),
                         QStringLiteral("27 CredReadW + 28 CredWriteW + 26 CredDeleteW"));
        compare(
            write, rounds, nothing, [&] { writeEntry(service, key, value); },
            [&] {
                // The old head read and marked, the new parts and head
                // written, the old parts read and removed.
                const int generation = ++rawGeneration;
                rawRead(rawHead);
                rawWrite(rawHead, QByteArray(), QStringLiteral("head"));
                for (int index = 0; index < parts; ++index)
                    rawWrite(partTarget(index, generation), value.mid(index * blobSize, blobSize),
                             QStringLiteral("part"));
                rawWrite(rawHead, QByteArray(), QStringLiteral("head"));
                for (int index = parts - 1; index >= 0; --index) {
                    rawRead(partTarget(index, generation - 1));
                    rawDelete(partTarget(index, generation - 1));
                }
            },
            [&] {
                for (int index = 0; index < parts; ++index)
                    rawWrite(partTarget(index, rawGeneration), value.mid(index * blobSize, blobSize),
                             QStringLiteral("part"));
            });
        results.append(write);

        Comparison read(QStringLiteral("read 64 KiB"), QStringLiteral("28 CredReadW"));
        compare(
            read, rounds, nothing,
            [&] {
                ReadPasswordJob job(service);
                job.setKey(key);
                runJob(job);
            },
            [&] {
                // The head, once more under the lock, then the parts.
                rawRead(rawHead);
                rawRead(rawHead);
                for (int index = 0; index < parts; ++index)
                    rawRead(partTarget(index, rawGeneration));
            },
            [&] {
                for (int index = 0; index < parts; ++index)
                    rawRead(partTarget(index, rawGeneration));
            });
        results.append(read);
        for (int index = 0; index < parts; ++index)
            rawDelete(partTarget(index, rawGeneration));
        rawDelete(rawHead);
        DeleteAllPasswordsJob cleanUp(service);
        runJob(cleanUp);
    }

    out << "| operation | job (µs, median) | raw calls the job needs (µs) | job / raw | raw calls "
           "| plain call alone (µs) |\n";
    out << "|---|---:|---:|---:|---|---:|\n";
    for (const Comparison &result : std::as_const(results)) {
        out << "| " << result.operation << " | " << QString::number(result.job.median(), 'f', 1) << " | "
            << QString::number(result.raw.median(), 'f', 1) << " | "
            << QString::number(result.job.median() / result.raw.median(), 'f', 2) << " | " << result.baseline
            << " | " << QString::number(result.plain.median(), 'f', 1) << " |\n";
    }
    out << "\nBackground execution: " << (backgroundExecution() ? "on" : "off") << "; "
        << results.first().job.count() << " samples a figure or more.\n";
    return 0;
}
