// SPDX-License-Identifier: BSD-3-Clause
#include "backendfixture.h"
#include "keystorealias.h"

#include <QDirIterator>
#include <QFile>
#include <QScopeGuard>

#include <csignal>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace Credvault;

namespace {

// Checks that a job which is refused or fails leaves entries, settings files and key pairs as they
// were, and that a successful one touches only its own entry. runJob() turns a JobKind into a job,
// so one test can cover several kinds through its data rows. The tests typically record a file
// with this helper or a directory with tree(), along with the keystore aliases, then run the job
// and compare. Two guard classes bring about storage failures, by an unwritable directory and by a
// limit on file size, and take them back when they go out of scope.
QByteArray fileContent(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened looks like an empty one here, so a caller that relies on the
    // content has to rule that out itself.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every file and directory below dir, with the content of each file.
QMap<QString, QByteArray> tree(const QString &dir)
{
    QMap<QString, QByteArray> entries;
    // Hidden entries are included, so that a lock or temporary file left behind shows up as a
    // difference.
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The marker makes a new directory visible and keeps it apart from an empty file.
        entries.insert(path, it.fileInfo().isFile() ? fileContent(path) : QByteArray("<dir>"));
    }
    return entries;
}

enum class JobKind { Write, Read, Delete, DeleteAll };

// Keeps anything from being made or renamed in a directory, even by root:
// immutable where the file system allows it, else without write permission.
class UnwritableDirectory
{
public:
    // In the body, path is the QString parameter; the member of the same name holds the encoded
    // bytes that open() needs.
    explicit UnwritableDirectory(const QString &path)
        : path(QFile::encodeName(path))
    {
        // Permission bits do not hold root back, so root needs the immutable flag.
        if (::geteuid() == 0)
            setImmutable(true);
        else
            QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner);
    }
    ~UnwritableDirectory() { undo(); }

    // setImmutable() does not report whether the file system took the flag, so this finds out by
    // trying to create a file. Call it before relying on the directory being closed.
    bool works() const
    {
        QFile probe(QString::fromLocal8Bit(path) + QStringLiteral("/probe"));
        return !probe.open(QIODevice::WriteOnly);
    }

    // May run twice, once by hand and once from the destructor; the second run sets the same state
    // again. While the flag is on, the directory's files cannot be deleted either, so it must not
    // outlive the test.
    void undo()
    {
        if (::geteuid() == 0)
            setImmutable(false);
        else
            QFile::setPermissions(QString::fromLocal8Bit(path),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

private:
    // Reads the flags first and changes one bit, so the directory's other attributes survive. If
    // opening or reading fails, nothing is set.
    void setImmutable(bool immutable)
    {
        const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int flags = 0;
        if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        if (fd >= 0)
            ::close(fd);
    }

    const QByteArray path;
};

// Makes every file that this process writes end after a few bytes, as a full
// disk would: a failure that no check beforehand can see.
class FullDisk
{
public:
    // The signal is ignored before the limit drops: by default SIGXFSZ ends the process, while
    // with the signal ignored the write merely fails with an error.
    FullDisk()
    {
        ::getrlimit(RLIMIT_FSIZE, &previous);
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit goes down to 16 bytes. The hard limit stays, as a process without
        // privileges could not raise it again.
        const rlimit tiny {16, previous.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &tiny);
    }
    ~FullDisk() { undo(); }
    // The reverse order of the constructor: the limit goes up before the old handler returns, so
    // the signal cannot strike in between. Running it again from the destructor changes nothing.
    void undo()
    {
        ::setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
    }

private:
    rlimit previous {};
    void (*previousHandler)(int) = nullptr;
};

} // namespace

// Lets the data columns carry a JobKind. The macro has to stand at global scope, outside the
// unnamed namespace, and ahead of the first use as a column.
Q_DECLARE_METATYPE(JobKind)

class tst_EntrySafety : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void keySpellingsAreRefused_data();
    void keySpellingsAreRefused();
    void deleteRemovesOnlyItsOwnValues_data();
    void deleteRemovesOnlyItsOwnValues();
    void sharedSettingsDoNotGiveAnotherServicesEntry();
    void serviceNamesThatAreNoPlainFileNameAreRefused_data();
    void serviceNamesThatAreNoPlainFileNameAreRefused();
    void serviceNamesAsPlainFileNames();
    void namesThatAreNotUnicodeAreRefused_data();
    void namesThatAreNotUnicodeAreRefused();
    void anyServiceNameWithCallersSettings_data();
    void anyServiceNameWithCallersSettings();
    void reportedFailureLeavesTheFileAsItWas_data();
    void reportedFailureLeavesTheFileAsItWas();
    void unreadableSettingsAreNoMissingEntry_data();
    void unreadableSettingsAreNoMissingEntry();
    void failedChangeLeavesTheSettingsAsTheyWere_data();
    void failedChangeLeavesTheSettingsAsTheyWere();

private:
    Outcome runJob(JobKind kind, const QString &service, const QString &key, QSettings *settings);

    BackendFixture fixture;
};

void tst_EntrySafety::init()
{
    fixture.reset(QString::fromLatin1(QTest::currentTestFunction()));
}

// Builds the job for the kind, runs it to its end and returns its outcome. Without a settings
// object the job uses the service's own settings. A write always stores "secret", so a test can
// tell its value from the one written before.
Outcome tst_EntrySafety::runJob(JobKind kind, const QString &service, const QString &key, QSettings *settings)
{
    std::unique_ptr<Job> job;
    switch (kind) {
    case JobKind::Write: {
        // Kept under its own type for setTextData(), then handed to job, which owns it from there
        // on.
        auto *write = new WritePasswordJob(service);
        write->setTextData(QStringLiteral("secret"));
        job.reset(write);
        break;
    }
    case JobKind::Read:
        job.reset(new ReadPasswordJob(service));
        break;
    case JobKind::Delete:
        job.reset(new DeletePasswordJob(service));
        break;
    case JobKind::DeleteAll:
        job.reset(new DeleteAllPasswordsJob(service));
        break;
    }
    job->setKey(key);
    job->setSettings(settings);
    return run(*job);
}

void tst_EntrySafety::keySpellingsAreRefused_data()
{
    QTest::addColumn<JobKind>("kind");
    QTest::addColumn<QString>("key");

    const QList<std::pair<const char *, JobKind>> kinds {
        {"write", JobKind::Write}, {"read", JobKind::Read}, {"delete", JobKind::Delete}};
    for (const auto &[name, kind] : kinds) {
        // QSettings drops leading, trailing and doubled slashes, so "k/", "/k" and "k//" would all
        // reach the entry "k", and "a//b" would reach "a/b".
        for (const char *key : {"k/", "/k", "k//", "a//b", "/"})
            QTest::addRow("%s %s", name, key) << kind << QString::fromLatin1(key);
    }
}

void tst_EntrySafety::keySpellingsAreRefused()
{
    QFETCH(JobKind, kind);
    QFETCH(QString, key);
    // The entries that the settings would find under the refused spellings.
    QCOMPARE(fixture.write(QStringLiteral("s"), QStringLiteral("k"), "first").error, NoError);
    QCOMPARE(fixture.write(QStringLiteral("s"), QStringLiteral("a/b"), "second").error, NoError);
    const QString settingsFile = fixture.settings->fileName();
    const QByteArray before = fileContent(settingsFile);
    const QStringList aliases = HostPlatform::aliases();

    const Outcome outcome = runJob(kind, QStringLiteral("s"), key, fixture.settings.get());
    QCOMPARE(outcome.finishedCount, 1);
    QCOMPARE(outcome.error, OtherError);
    QCOMPARE(outcome.message,
             QStringLiteral("Invalid key: a key must not begin or end with \"/\" or contain \"//\""));
    // Compares bytes, so even a rewrite of the file with the same values would show if it changed
    // the text.
    QCOMPARE(fileContent(settingsFile), before);
    QCOMPARE(HostPlatform::aliases(), aliases);

    QByteArray data;
    QCOMPARE(fixture.read(QStringLiteral("s"), QStringLiteral("k"), &data).error, NoError);
    QCOMPARE(data, QByteArray("first"));
    QCOMPARE(fixture.read(QStringLiteral("s"), QStringLiteral("a/b"), &data).error, NoError);
    QCOMPARE(data, QByteArray("second"));
}

void tst_EntrySafety::deleteRemovesOnlyItsOwnValues_data()
{
    QTest::addColumn<QString>("deleted");
    QTest::addColumn<bool>("deletedWasWritten");
    QTest::addColumn<QStringList>("neighbours");

    // The entry "x" has the values "x/data" and "x/type". These neighbours keep theirs beneath
    // those names, such as "x/data/data", and QSettings::remove("x/data") takes everything beneath
    // a name along.
    const QStringList beneathX {QStringLiteral("x/data"), QStringLiteral("x/type"),
                                QStringLiteral("x/data/y")};
    QTest::newRow("never written") << QStringLiteral("x") << false << beneathX;
    QTest::newRow("written") << QStringLiteral("x") << true << beneathX;
    // For an empty key the value names come down to "data" and "type", which are also the groups
    // of these two neighbours.
    QTest::newRow("empty key, never written")
        << QString() << false << QStringList {QStringLiteral("data"), QStringLiteral("type")};
    QTest::newRow("empty key, written")
        << QString() << true << QStringList {QStringLiteral("data"), QStringLiteral("type")};
}

void tst_EntrySafety::deleteRemovesOnlyItsOwnValues()
{
    QFETCH(QString, deleted);
    QFETCH(bool, deletedWasWritten);
    QFETCH(QStringList, neighbours);

    // Each neighbour holds its own name as its data, so that a mix-up between them would show on
    // reading.
    for (const QString &key : neighbours)
        QCOMPARE(fixture.write(QStringLiteral("s"), key, key.toUtf8()).error, NoError);
    if (deletedWasWritten)
        QCOMPARE(fixture.write(QStringLiteral("s"), deleted, "deleted").error, NoError);

    QCOMPARE(fixture.remove(QStringLiteral("s"), deleted).error, NoError);

    // Holds in both cases, whether the entry was removed or had never been there.
    QCOMPARE(fixture.read(QStringLiteral("s"), deleted).error, EntryNotFound);
    for (const QString &key : neighbours) {
        QByteArray data;
        QCOMPARE(fixture.read(QStringLiteral("s"), key, &data).error, NoError);
        QCOMPARE(data, key.toUtf8());
        QVERIFY(HostPlatform::aliases().contains(makeAlias(QStringLiteral("s"), key)));
    }
}

void tst_EntrySafety::sharedSettingsDoNotGiveAnotherServicesEntry()
{
    // Two services in one settings object: ("a/", "c") and ("a", "/c") have
    // the same alias, and QSettings files "c" and "/c" alike.
    QCOMPARE(fixture.write(QStringLiteral("a/"), QStringLiteral("c"), "first's secret").error, NoError);

    QByteArray data;
    const Outcome outcome = fixture.read(QStringLiteral("a"), QStringLiteral("/c"), &data);
    // Both aliases are "a//c", so neither keystore nor settings could tell the two entries apart.
    // The key is refused for its leading slash before anything is read.
    QCOMPARE(outcome.error, OtherError);
    QVERIFY(data.isEmpty());
}

void tst_EntrySafety::serviceNamesThatAreNoPlainFileNameAreRefused_data()
{
    QTest::addColumn<JobKind>("kind");
    QTest::addColumn<QString>("service");

    const QList<std::pair<const char *, JobKind>> kinds {
        {"write", JobKind::Write}, {"read", JobKind::Read}, {"delete", JobKind::Delete}};
    // With own settings the service name becomes part of a file path. "svc/" and "svc/../svc"
    // would lead back to the file of "svc", "../../escaped/x" would leave the directory, and file
    // names passed to the system end at a NUL.
    const QList<std::pair<const char *, QString>> services {
        {"empty", QString()},
        {"dot", QStringLiteral(".")},
        {"dot dot", QStringLiteral("..")},
        {"leading dot segment", QStringLiteral("./svc")},
        {"dot dot inside", QStringLiteral("x/../svc")},
        {"back to itself", QStringLiteral("svc/../svc")},
        {"escaping", QStringLiteral("../../escaped/x")},
        {"absolute", QStringLiteral("/tmp/svc")},
        {"trailing slash", QStringLiteral("svc/")},
        {"double slash", QStringLiteral("a//svc")},
        {"backslash", QStringLiteral("a\\svc")},
        {"NUL", QStringLiteral("svc") + QChar(0) + QStringLiteral("x")},
    };
    // Three kinds and twelve names make 36 rows.
    for (const auto &[kindName, kind] : kinds) {
        for (const auto &[serviceName, service] : services)
            QTest::addRow("%s, %s", kindName, serviceName) << kind << service;
    }
}

void tst_EntrySafety::serviceNamesThatAreNoPlainFileNameAreRefused()
{
    QFETCH(JobKind, kind);
    QFETCH(QString, service);
    // "svc" has an entry of its own that the refused names could reach.
    // Two levels down, so that "../../escaped" would still land in the fixture's directory.
    const auto setSettingsDirectory = [this](const char *path) {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           fixture.dir.filePath(QLatin1String(path)));
    };
    // From "a/b/user", the path "../../escaped/x" leads to "a/escaped/x", which tree() would still
    // see.
    setSettingsDirectory("a/b/user");
    // The settings path holds for the whole process, so it is put back even when a check returns
    // early.
    const auto restore = qScopeGuard([&] { setSettingsDirectory("user"); });
    QCOMPARE(runJob(JobKind::Write, QStringLiteral("svc"), QStringLiteral("k"), nullptr).error, NoError);
    // Taken after "svc" is written, so the snapshot covers its file as well as any file that the
    // refused job might add.
    const auto before = tree(fixture.dir.path());
    const QStringList aliases = HostPlatform::aliases();

    const Outcome outcome = runJob(kind, service, QStringLiteral("k"), nullptr);
    QCOMPARE(outcome.finishedCount, 1);
    QCOMPARE(outcome.error, OtherError);
    QVERIFY2(outcome.message.startsWith(QStringLiteral("Invalid service name")), qPrintable(outcome.message));
    QCOMPARE(tree(fixture.dir.path()), before);
    QCOMPARE(HostPlatform::aliases(), aliases);
    QCOMPARE(runJob(JobKind::Read, QStringLiteral("svc"), QStringLiteral("k"), nullptr).error, NoError);
}

void tst_EntrySafety::serviceNamesAsPlainFileNames()
{
    // One slash inside the name is allowed: "org.example/app" is kept in
    // "user/org.example/app.conf", in a directory of its own.
    for (const QString &service : {QStringLiteral("org.example.app"), QStringLiteral("org.example/app")}) {
        QCOMPARE(runJob(JobKind::Write, service, QStringLiteral("k"), nullptr).error, NoError);
        QVERIFY(
            QFile::exists(fixture.dir.filePath(QStringLiteral("user/") + service + QStringLiteral(".conf"))));
        QCOMPARE(runJob(JobKind::Read, service, QStringLiteral("k"), nullptr).error, NoError);
        QCOMPARE(runJob(JobKind::Delete, service, QStringLiteral("k"), nullptr).error, NoError);
    }
}

void tst_EntrySafety::namesThatAreNotUnicodeAreRefused_data()
{
    QTest::addColumn<JobKind>("kind");
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("callersSettings");

    // In UTF-8 a lone surrogate would become "?": the name of the entry "?"
    // of the service "?", which each run below could reach.
    const QString high(QChar(0xd800));
    const QString low(QChar(0xdc00));
    const QString question = QStringLiteral("?");
    const QList<std::pair<const char *, JobKind>> kinds {{"write", JobKind::Write},
                                                         {"read", JobKind::Read},
                                                         {"delete", JobKind::Delete},
                                                         {"delete all", JobKind::DeleteAll}};
    // Four rows for each kind with a key and two for delete all make 14. Both halves of a
    // surrogate pair appear alone, as key and as service.
    for (const auto &[name, kind] : kinds) {
        // A delete-all job has no key.
        if (kind != JobKind::DeleteAll) {
            QTest::addRow("%s, key U+D800", name) << kind << question << high << true;
            QTest::addRow("%s, key U+DC00", name) << kind << question << low << true;
        }
        QTest::addRow("%s, service U+D800", name) << kind << high << question << false;
        QTest::addRow("%s, service U+DC00, caller's settings", name) << kind << low << question << true;
    }
}

void tst_EntrySafety::namesThatAreNotUnicodeAreRefused()
{
    QFETCH(JobKind, kind);
    QFETCH(QString, service);
    QFETCH(QString, key);
    QFETCH(bool, callersSettings);
    // The entry "?" is written to the same settings that the refused job gets; otherwise the job
    // could not reach it and the test would prove nothing.
    QSettings *settings = callersSettings ? fixture.settings.get() : nullptr;
    const QString question = QStringLiteral("?");
    QCOMPARE(runJob(JobKind::Write, question, question, settings).error, NoError);
    const auto before = tree(fixture.dir.path());
    const QStringList aliases = HostPlatform::aliases();

    const Outcome outcome = runJob(kind, service, key, settings);
    QCOMPARE(outcome.finishedCount, 1);
    QCOMPARE(outcome.error, OtherError);
    QCOMPARE(outcome.message,
             QStringLiteral("Invalid service name or key: it is not valid Unicode (it has a lone UTF-16 "
                            "surrogate)"));
    // Covers the whole directory, because the rows differ in which settings file they use.
    QCOMPARE(tree(fixture.dir.path()), before);
    QCOMPARE(HostPlatform::aliases(), aliases);
    QCOMPARE(runJob(JobKind::Read, question, question, settings).error, NoError);
}

void tst_EntrySafety::anyServiceNameWithCallersSettings_data()
{
    QTest::addColumn<QString>("service");
    // Names of the kinds refused above for own settings. With the caller's settings no file is
    // named after the service, so they have to work.
    QTest::newRow("NUL") << QStringLiteral("a") + QChar(0) + QStringLiteral("b");
    QTest::newRow("escaping") << QStringLiteral("../../x");
    QTest::newRow("backslash") << QStringLiteral("a\\b");
    QTest::newRow("trailing slash") << QStringLiteral("svc/");
}

void tst_EntrySafety::anyServiceNameWithCallersSettings()
{
    // The service name only makes the alias here, and any alias will do.
    QFETCH(QString, service);
    QCOMPARE(fixture.write(service, QStringLiteral("k"), "value").error, NoError);
    QByteArray data;
    QCOMPARE(fixture.read(service, QStringLiteral("k"), &data).error, NoError);
    QCOMPARE(data, QByteArray("value"));
    QCOMPARE(fixture.remove(service, QStringLiteral("k")).error, NoError);
    QCOMPARE(fixture.read(service, QStringLiteral("k")).error, EntryNotFound);
}

void tst_EntrySafety::reportedFailureLeavesTheFileAsItWas_data()
{
    QTest::addColumn<JobKind>("kind");
    QTest::addColumn<QString>("message");
    // A format error is reported as OtherError, unlike an access error, which gives AccessError.
    QTest::newRow("write") << JobKind::Write
                           << QStringLiteral("Could not store data in settings: format error");
    QTest::newRow("delete") << JobKind::Delete
                            << QStringLiteral("Could not delete data from settings: format error");
}

void tst_EntrySafety::reportedFailureLeavesTheFileAsItWas()
{
    QFETCH(JobKind, kind);
    QFETCH(QString, message);
    // QSettings reads a section only when it needs it: this one is read, and
    // refused, only when the whole file is written.
    const QString path = fixture.dir.filePath(QStringLiteral("malformed.ini"));
    // The line with "#" has no "=" and is no comment to QSettings, which makes the section "other"
    // malformed, while the job asks only for "k".
    const QByteArray content = "[other]\n# a comment line\nx=1\n\n[k]\ndata=@ByteArray(old)\ntype=Binary\n";
    {
        // The block closes the file, and so writes it out, before QSettings opens the path.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    QSettings settings(path, QSettings::IniFormat);

    const Outcome outcome = runJob(kind, QStringLiteral("s"), QStringLiteral("k"), &settings);
    QCOMPARE(outcome.error, OtherError);
    QCOMPARE(outcome.message, message);
    // The old entry and the malformed section must both survive byte for byte, as the failure was
    // reported to the caller.
    QCOMPARE(fileContent(path), content);
}

void tst_EntrySafety::unreadableSettingsAreNoMissingEntry_data()
{
    QTest::addColumn<bool>("callersSettings");
    QTest::newRow("caller's settings") << true;
    QTest::newRow("per-service settings") << false;
}

void tst_EntrySafety::unreadableSettingsAreNoMissingEntry()
{
    QFETCH(bool, callersSettings);
    // A directory where the settings file should be cannot be read, even by root.
    const QString path = callersSettings ? fixture.dir.filePath(QStringLiteral("unreadable.ini"))
                                         : fixture.dir.filePath(QStringLiteral("user/unreadable.conf"));
    QVERIFY(QDir().mkpath(path));
    // Built in both rows but handed over only in the first. In the second the job finds the
    // directory itself, since the service "unreadable" leads to "user/unreadable.conf".
    QSettings settings(path, QSettings::IniFormat);

    const Outcome outcome = runJob(JobKind::Read, QStringLiteral("unreadable"), QStringLiteral("k"),
                                   callersSettings ? &settings : nullptr);
    // EntryNotFound would claim that no such entry exists, though the settings could not be looked
    // at.
    QCOMPARE(outcome.error, AccessError);
    QCOMPARE(outcome.message, QStringLiteral("Could not read data from settings: access error"));
}

void tst_EntrySafety::failedChangeLeavesTheSettingsAsTheyWere_data()
{
    QTest::addColumn<JobKind>("kind");
    QTest::addColumn<bool>("fullDisk");
    QTest::addColumn<bool>("callersSettings");
    // True in each row: a change that fails must not cost the entry its key pair, or the old value
    // could no longer be decrypted.
    QTest::addColumn<bool>("keyPairKept");
    QTest::addColumn<QString>("message");
    const QString storeError = QStringLiteral("Could not store data in settings: access error");
    const QString deleteError = QStringLiteral("Could not delete data from settings: access error");
    for (const bool callers : {true, false}) {
        const char *settings = callers ? ", caller's settings" : ", own settings";
        // The loop gives six rows for each owner of the settings, twelve in all.
        QTest::addRow("write, unwritable directory%s", settings)
            << JobKind::Write << false << callers << true << storeError;
        QTest::addRow("write, full disk%s", settings)
            << JobKind::Write << true << callers << true << storeError;
        // Seen before the key pair goes.
        QTest::addRow("delete, unwritable directory%s", settings)
            << JobKind::Delete << false << callers << true << deleteError;
        QTest::addRow("delete all, unwritable directory%s", settings)
            << JobKind::DeleteAll << false << callers << true << deleteError;
        // Seen only as the values go, before any key pair does.
        QTest::addRow("delete, full disk%s", settings)
            << JobKind::Delete << true << callers << true << deleteError;
        QTest::addRow("delete all, full disk%s", settings)
            << JobKind::DeleteAll << true << callers << true << deleteError;
    }
}

void tst_EntrySafety::failedChangeLeavesTheSettingsAsTheyWere()
{
    QFETCH(JobKind, kind);
    QFETCH(bool, fullDisk);
    QFETCH(bool, callersSettings);
    QFETCH(bool, keyPairKept);
    QFETCH(QString, message);
    // The row's own service and directory: that directory alone is made unwritable.
    const QString service =
        QStringLiteral("org.example.unwritable/row%1")
            .arg(QTest::currentDataTag() ? qHash(QByteArray(QTest::currentDataTag())) : 0);
    // Stays null for the service's own settings, which is also what the jobs below expect in that
    // case.
    std::unique_ptr<QSettings> settings;
    if (callersSettings)
        settings = std::make_unique<QSettings>(fixture.dir.filePath(service + QStringLiteral(".ini")),
                                               QSettings::IniFormat);
    // For own settings a short-lived object with the same names yields the path that the job will
    // use.
    const QString path = settings ? settings->fileName() : QSettings(service, QString()).fileName();
    // Takes the settings object as an argument, as the entry is read first through the one that
    // saw the failure and later through a fresh one.
    const auto readBack = [&](QSettings *from, QByteArray *data) {
        ReadPasswordJob read(service);
        read.setKey(QStringLiteral("k"));
        read.setSettings(from);
        const Outcome outcome = run(read);
        *data = read.binaryData();
        return outcome.error;
    };
    const auto write = [&](QSettings *to, const QString &key, const QString &text) {
        WritePasswordJob job(service);
        job.setKey(key);
        job.setTextData(text);
        job.setSettings(to);
        return run(job).error;
    };

    // Has to come before the guards: this write creates the directory and the file.
    QCOMPARE(write(settings.get(), QStringLiteral("k"), QStringLiteral("old")), NoError);
    const QByteArray fileBefore = fileContent(path);
    // An empty snapshot would also match a file that is missing, and the comparison after the
    // failure would mean nothing.
    QVERIFY(!fileBefore.isEmpty());
    {
        UnwritableDirectory directory(QFileInfo(path).absolutePath());
        std::unique_ptr<FullDisk> disk;
        if (fullDisk) {
            // The directory is opened up again, so that the only thing to fail is the writing
            // itself, past the first 16 bytes.
            directory.undo();
            disk = std::make_unique<FullDisk>();
        } else if (!directory.works()) {
            // Skipping returns from the test, and the guard's destructor undoes whatever it had
            // set.
            QSKIP("This file system lets the test process write to any directory");
        }
        const Outcome outcome = runJob(kind, service, QStringLiteral("k"), settings.get());
        // Lifted right after the job, because the limit holds for every file this process writes,
        // a test log included.
        disk.reset();
        QCOMPARE(outcome.error, AccessError);
        QCOMPARE(outcome.message, message);
        QCOMPARE(fileContent(path), fileBefore);
        QCOMPARE(HostPlatform::aliases().contains(makeAlias(service, QStringLiteral("k"))), keyPairKept);
        // What this process sees of the settings is what they hold.
        QByteArray data;
        if (keyPairKept) {
            // Read through the object that the failed job used: a change still held in memory
            // would show here as "secret" or as a missing entry.
            QCOMPARE(readBack(settings.get(), &data), NoError);
            QCOMPARE(data, QByteArray("old"));
        }
    }

    // A later change that succeeds, through another settings object of the
    // same file, does not write the failed one after all.
    std::unique_ptr<QSettings> other;
    if (settings)
        other = std::make_unique<QSettings>(path, QSettings::IniFormat);
    // QSettings objects for one file share their state within a process, so this write would also
    // carry out a failed change that was still waiting. A null pointer again means the service's
    // own settings.
    QCOMPARE(write(other.get(), QStringLiteral("other"), QStringLiteral("other")), NoError);
    // The old content goes to a second file, so that QSettings parses both sides alike. Comparing
    // bytes would not do, as the file now rightly holds the entry "other" too.
    QSettings before(path + QStringLiteral(".before"), QSettings::IniFormat);
    {
        QFile copy(before.fileName());
        QVERIFY(copy.open(QIODevice::WriteOnly));
        copy.write(fileBefore);
    }
    // The object was made before its file had content, so it has to load it now.
    before.sync();
    QSettings fromDisk(path, QSettings::IniFormat);
    QCOMPARE(fromDisk.value(QStringLiteral("k/data")), before.value(QStringLiteral("k/data")));
    QCOMPARE(fromDisk.value(QStringLiteral("k/type")), before.value(QStringLiteral("k/type")));
    if (keyPairKept) {
        QByteArray data;
        // Shows that the old values still belong to the key pair, even after another entry has
        // been written to the same file.
        QCOMPARE(readBack(other.get(), &data), NoError);
        QCOMPARE(data, QByteArray("old"));
    }
}

QTEST_GUILESS_MAIN(tst_EntrySafety)
#include "tst_entrysafety.moc"
