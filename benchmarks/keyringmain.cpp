// SPDX-License-Identifier: BSD-3-Clause
//
// credvault-bench-secretservice: the Secret Service backend's jobs against
// libsecret's own calls on the same keyring, with 1, 100 and 1,000 entries in
// the service, and the D-Bus round trips of each. Run it on a keyring of its
// own (benchmarks/run-secretservice.sh does). Prints a Markdown report and
// writes the same figures as JSON.

#include "keyringbenchmark.h"
#include "machine.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSysInfo>
#include <QTextStream>

#include <libsecret/secret.h>

#include <algorithm>
#include <cmath>

using namespace Credvault::Bench;

namespace {

// The targets: a job at most this many times libsecret's own call.
double ratioLimit(const QString &operation)
{
    // The wider limit is for writes alone; read and delete share the other. A read job at 250 µs
    // against 200 µs for libsecret has the ratio 1.25 and meets its 1.3.
    return operation == QLatin1String("write-existing") ? 1.5 : 1.3;
}

// How much faster than libsecret's a job's cost may grow with the entries
// in the service before the report calls it growing faster: runs on a
// keyring differ by this much from one run to the next.
constexpr double growthTolerance = 1.10;

// Wording for the report and the progress lines only. KeyringBenchmark compares the short names,
// so those must be passed to it unchanged.
QString operationName(const QString &operation)
{
    if (operation == QLatin1String("write-existing"))
        return QStringLiteral("write, existing entry");
    return operation;
}

QString entriesInService(int entries)
{
    return entries == 1 ? QStringLiteral("1 entry in the service")
                        : QStringLiteral("%1 entries in the service").arg(entries);
}

// Names for the report; nothing is called through them. They have to agree with the calls that
// KeyringBenchmark makes for each operation, where the last case likewise takes everything else.
const char *libsecretCall(const QString &operation)
{
    if (operation == QLatin1String("write-existing"))
        return "secret_password_store_sync";
    if (operation == QLatin1String("read"))
        return "secret_password_lookup_sync";
    return "secret_password_clear_sync";
}

QString keyringVersion()
{
    QProcess daemon;
    daemon.start(QStringLiteral("gnome-keyring-daemon"), {QStringLiteral("--version")});
    // False after five seconds, and also when the program could not be started, so a machine
    // without this daemon still gets a report.
    if (!daemon.waitForFinished(5000))
        return QStringLiteral("unknown");
    // "gnome-keyring-daemon: 42.1", then build options.
    const QString output = QString::fromUtf8(daemon.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0);
    return output.isEmpty() ? QStringLiteral("unknown") : output.trimmed();
}

// Goes to standard error, which leaves standard output to the Markdown report alone, so that it
// can be redirected to a file.
QTextStream &progress()
{
    static QTextStream stream(stderr);
    return stream;
}

// Holds the machine's description and one result for each operation and entry count, and renders
// them as Markdown and as JSON. Both forms call targets(), which works the verdicts out anew from
// the results, so the two agree as long as nothing changes in between.
struct Report
{
    // Must be complete before markdown() or json() is called: a name that is missing here comes
    // out as empty text, without a warning.
    QJsonObject environment;
    QList<KeyringResult> results;

    // One line of the verdict. The value meets its target when it is at most the limit, so
    // reaching the limit exactly still counts.
    struct Target
    {
        QString name;
        double value;
        double limit;
        bool met;
    };

    // Builds two kinds of targets: first the ratio of each single result against ratioLimit(),
    // then, for each operation, how the job's time grows with the number of entries compared with
    // libsecret's.
    QList<Target> targets() const
    {
        QList<Target> list;
        for (const KeyringResult &result : results) {
            const double limit = ratioLimit(result.operation);
            list.append({QStringLiteral("%1, %2: job / %3")
                             .arg(operationName(result.operation), entriesInService(result.entries),
                                  QLatin1String(libsecretCall(result.operation))),
                         result.ratio(), limit, result.ratio() <= limit});
        }
        for (const QString &operation :
             {QStringLiteral("write-existing"), QStringLiteral("read"), QStringLiteral("delete")}) {
            const KeyringResult *fewest = nullptr;
            const KeyringResult *most = nullptr;
            for (const KeyringResult &result : results) {
                if (result.operation != operation)
                    continue;
                // Finds the results with the fewest and the most entries, whatever their order.
                // The comparisons are strict, so of several results with the same count the first
                // is kept. The pointers lead into results, which does not change meanwhile.
                if (!fewest || result.entries < fewest->entries)
                    fewest = &result;
                if (!most || result.entries > most->entries)
                    most = &result;
            }
            // Growth needs two different sizes: with a single entry count both pointers are the
            // same and the operation gets no growth target. The medians at the smaller size are
            // divisors below, hence the check on them.
            if (!fewest || fewest == most || fewest->libsecret.median() <= 0 || fewest->job.median() <= 0)
                continue;
            const double jobGrowth = most->job.median() / fewest->job.median();
            const double libsecretGrowth = most->libsecret.median() / fewest->libsecret.median();
            // Dividing the two growths takes out what the keyring itself costs with more entries.
            // A job going from 400 to 480 µs grows 1.20 times, libsecret from 300 to 330 µs 1.10
            // times; the quotient of about 1.09 is within the tolerance of 1.10.
            const double relative = jobGrowth / libsecretGrowth;
            list.append(
                {QStringLiteral("%1: the job's growth from %2 to %3 entries (%4×) over libsecret's "
                                "(%5×)")
                     .arg(operationName(operation))
                     .arg(fewest->entries)
                     .arg(most->entries)
                     .arg(QString::number(jobGrowth, 'f', 2), QString::number(libsecretGrowth, 'f', 2)),
                 relative, growthTolerance, relative <= growthTolerance});
        }
        return list;
    }

    QString markdown() const
    {
        QString text;
        QTextStream out(&text);
        // The detour through QVariant turns numbers into text as well, where
        // QJsonValue::toString() would give an empty string for them.
        const auto env = [this](const char *name) {
            return environment.value(QLatin1String(name)).toVariant().toString();
        };
        out << "## Credvault on the Secret Service, " << env("date") << "\n\n"
            << "Machine: " << env("cpu") << ", " << env("cores") << " cores, "
            << QString::number(environment.value(QLatin1String("memoryGiB")).toDouble(), 'f', 1)
            << " GiB RAM; " << env("system") << ", Linux " << env("kernel") << "; Qt " << env("qt")
            << ", libsecret " << env("libsecret") << ", " << env("keyring")
            << ". Load average (1, 5, 15 min): " << env("loadAverageBefore") << " before, "
            << env("loadAverageAfter") << " after.\n\n"
            << "Times in µs, medians and 95th percentiles over the runs, the job and libsecret's call "
               "alternating. Ratio: job median / libsecret median. Round trips: the D-Bus method calls "
               "whose reply the client waits for, in one job or call; the calls that GDBus sends without "
               "waiting (AddMatch, RemoveMatch) are listed below, marked one-way.\n\n"
            << "| Job | Entries in service | Runs | Job median | Job p95 | libsecret's call | Call median "
               "| Call p95 | Ratio | Job round trips | Call round trips |\n"
            << "|---|--:|--:|--:|--:|---|--:|--:|--:|--:|--:|\n";
        // The cells must follow the order of the eleven columns in the heading above; Markdown has
        // no other link between the two.
        for (const KeyringResult &r : results) {
            out << "| " << operationName(r.operation) << " | " << r.entries << " | " << r.job.count() << " | "
                << formatMicroseconds(r.job.median()) << " | " << formatMicroseconds(r.job.percentile95())
                << " | `" << libsecretCall(r.operation) << "` | " << formatMicroseconds(r.libsecret.median())
                << " | " << formatMicroseconds(r.libsecret.percentile95()) << " | "
                << QString::number(r.ratio(), 'f', 2) << " | " << r.jobRoundTrips << " | "
                << r.libsecretRoundTrips << " |\n";
        }

        out << "\n### D-Bus calls, in the order sent\n\n";
        // Remembers the call lists already printed. The key joins the operation with both lists,
        // so a size is shown again as soon as either side's calls differ. If the calls of a read
        // are the same with 1 and 100 entries but not with 1,000, the list has two items for it.
        QStringList shown;
        for (const KeyringResult &r : results) {
            const QString jobCalls = summariseCalls(r.jobCalls);
            const QString libsecretCalls = summariseCalls(r.libsecretCalls);
            // Where more entries change nothing, the first list stands for all.
            const QString seen =
                r.operation + QLatin1Char('\n') + jobCalls + QLatin1Char('\n') + libsecretCalls;
            if (shown.contains(seen))
                continue;
            shown.append(seen);
            out << "- " << operationName(r.operation) << ", " << entriesInService(r.entries) << ":\n"
                << "  - job: " << jobCalls << "\n"
                << "  - `" << libsecretCall(r.operation) << "`: " << libsecretCalls << "\n";
        }

        out << "\n### Targets\n\n";
        for (const Target &target : targets()) {
            out << "- " << target.name << ": " << QString::number(target.value, 'f', 2) << " (limit "
                << QString::number(target.limit, 'f', 2) << "): " << (target.met ? "met" : "missed") << "\n";
        }
        return text;
    }

    // Carries the same figures as the Markdown, but unrounded and with the full call lists for
    // each result, where the Markdown prints summaries and leaves out repeats. The suffix "Us" in
    // the names stands for microseconds.
    QJsonObject json() const
    {
        QJsonArray rows;
        for (const KeyringResult &r : results) {
            rows.append(QJsonObject {
                {QStringLiteral("operation"), r.operation},
                {QStringLiteral("entries"), r.entries},
                {QStringLiteral("runs"), r.job.count()},
                {QStringLiteral("job"),
                 QJsonObject {{QStringLiteral("medianUs"), r.job.median()},
                              {QStringLiteral("p95Us"), r.job.percentile95()}}},
                {QStringLiteral("libsecret"),
                 QJsonObject {{QStringLiteral("call"), QLatin1String(libsecretCall(r.operation))},
                              {QStringLiteral("medianUs"), r.libsecret.median()},
                              {QStringLiteral("p95Us"), r.libsecret.percentile95()}}},
                {QStringLiteral("ratio"), r.ratio()},
                {QStringLiteral("jobRoundTrips"), r.jobRoundTrips},
                {QStringLiteral("libsecretRoundTrips"), r.libsecretRoundTrips},
                {QStringLiteral("jobCalls"), QJsonArray::fromStringList(r.jobCalls)},
                {QStringLiteral("libsecretCalls"), QJsonArray::fromStringList(r.libsecretCalls)},
            });
        }
        QJsonArray targetArray;
        // The verdicts go into the file with their limits, so that a reader of the JSON need not
        // know ratioLimit() or the growth tolerance.
        for (const Target &target : targets()) {
            targetArray.append(QJsonObject {{QStringLiteral("name"), target.name},
                                            {QStringLiteral("value"), target.value},
                                            {QStringLiteral("limit"), target.limit},
                                            {QStringLiteral("met"), target.met}});
        }
        return QJsonObject {{QStringLiteral("environment"), environment},
                            {QStringLiteral("jobs"), rows},
                            {QStringLiteral("targets"), targetArray}};
    }
};

bool writeFile(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    // The write is tried only on an open file, and a short write counts as a failure too. An
    // existing file is overwritten.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(contents) != contents.size()) {
        progress() << "Could not write " << path << Qt::endl;
        return false;
    }
    return true;
}

} // namespace

// Parses the options, measures every entry count with the three operations, then prints and saves
// the report. The exit code is 0 on success, 1 when measuring or writing a file failed, and 2 for
// an invalid list of entry counts.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("credvault-bench-secretservice"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Measures Credvault's Secret Service jobs against libsecret's own calls. Run it on a "
                       "keyring of its own: it removes the items of the services it uses."));
    parser.addHelpOption();
    const QCommandLineOption jsonOption(
        QStringLiteral("json"), QStringLiteral("Write the figures as JSON to <file>."),
        QStringLiteral("file"), QStringLiteral("credvault-bench-secretservice.json"));
    const QCommandLineOption markdownOption(QStringLiteral("markdown"),
                                            QStringLiteral("Also write the Markdown report to <file>."),
                                            QStringLiteral("file"));
    const QCommandLineOption quickOption(
        QStringLiteral("quick"), QStringLiteral("A fifth of the runs: a quick look, not figures to keep."));
    const QCommandLineOption entriesOption(
        QStringLiteral("entries"), QStringLiteral("The numbers of entries in the service, comma-separated."),
        QStringLiteral("list"), QStringLiteral("1,100,1000"));
    parser.addOptions({jsonOption, markdownOption, quickOption, entriesOption});
    // Ends the program by itself for --help and for options it does not know.
    parser.process(app);

    QList<int> entryCounts;
    // An empty part is invalid as well: "1,,100" ends in the help text. showHelp() does not
    // return, so only numbers from 1 up are appended, and the list has at least one.
    for (const QString &count : parser.value(entriesOption).split(QLatin1Char(','))) {
        bool valid = false;
        const int entries = count.toInt(&valid);
        if (!valid || entries < 1)
            parser.showHelp(2);
        entryCounts.append(entries);
    }
    // The benchmark only ever adds entries to its services. Unsorted, "1000,1" would measure the
    // second size with a thousand items still in place and report it as one entry.
    std::sort(entryCounts.begin(), entryCounts.end());
    const double scale = parser.isSet(quickOption) ? 0.2 : 1.0;

    Report report;
    // Memory comes in KiB, and two divisions by 1024 make GiB: 16,777,216 KiB are 16. Qt's version
    // is that of the library at run time, libsecret's that of the headers compiled against. The
    // load average is read here, before the benchmark adds load of its own; its counterpart
    // follows after the last run.
    report.environment = QJsonObject {
        {QStringLiteral("date"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate)},
        {QStringLiteral("cpu"), Machine::cpuModel()},
        {QStringLiteral("cores"), Machine::cores()},
        {QStringLiteral("memoryGiB"), double(Machine::memoryTotalKiB()) / (1024.0 * 1024.0)},
        {QStringLiteral("system"), QSysInfo::prettyProductName()},
        {QStringLiteral("kernel"), QSysInfo::kernelVersion()},
        {QStringLiteral("qt"), QString::fromLatin1(qVersion())},
        {QStringLiteral("libsecret"),
         QStringLiteral("%1.%2.%3")
             .arg(SECRET_MAJOR_VERSION)
             .arg(SECRET_MINOR_VERSION)
             .arg(SECRET_MICRO_VERSION)},
        {QStringLiteral("keyring"), keyringVersion()},
        {QStringLiteral("buildType"), QStringLiteral(CREDVAULT_BENCH_BUILD_TYPE)},
        {QStringLiteral("loadAverageBefore"), Machine::loadAverage()},
    };

    KeyringBenchmark benchmark;
    // Comes before all measuring: it refuses to go on outside a prepared keyring session and
    // empties both services, so that the entry counts start from nothing.
    if (!benchmark.prepare()) {
        progress() << benchmark.errorString() << Qt::endl;
        return 1;
    }
    // The measured entry has to exist before the warm-up, which writes to it as an existing one.
    // If filling fails, the warm-up is skipped, and the flag carries the failure past the loops to
    // the error exit.
    bool measured = benchmark.fill(1) && benchmark.warmUp();
    for (const int entries : entryCounts) {
        // The break in the inner loop leaves only the operations; this one ends the sizes too.
        if (!measured)
            break;
        // Each run costs some milliseconds, and more with many entries.
        const int runs = std::max(3,
                                  int(std::lround(scale
                                                  * (entries >= 1000      ? 12
                                                         : entries >= 100 ? 30
                                                                          : 60))));
        for (const QString &operation :
             {QStringLiteral("write-existing"), QStringLiteral("read"), QStringLiteral("delete")}) {
            progress() << operationName(operation) << ", " << entriesInService(entries) << Qt::endl;
            KeyringResult result;
            measured = benchmark.measure(operation, entries, runs, &result);
            if (!measured)
                break;
            // Reached only after a complete measurement, call counts included, so the report holds
            // no half-filled results.
            report.results.append(result);
        }
    }
    // No clean-up: the keyring goes with the run, and libsecret's clear of
    // a thousand items outlasts D-Bus's call timeout.
    if (!measured) {
        // One failed measurement ends the program without a report, even if earlier sizes went
        // well.
        progress() << benchmark.errorString() << Qt::endl;
        return 1;
    }
    // Must be inserted before the report is rendered, as both forms read it from the environment.
    report.environment.insert(QStringLiteral("loadAverageAfter"), Machine::loadAverage());

    const QString markdown = report.markdown();
    // The temporary stream flushes when it is destroyed at the end of this statement, so the
    // report is out before the files are written.
    QTextStream(stdout) << markdown;
    bool written = writeFile(parser.value(jsonOption), QJsonDocument(report.json()).toJson());
    if (parser.isSet(markdownOption))
        written = writeFile(parser.value(markdownOption), markdown.toUtf8()) && written;
    return written ? 0 : 1;
}
