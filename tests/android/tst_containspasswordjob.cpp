// SPDX-License-Identifier: BSD-3-Clause
#include "backendfixture.h"

#include <QDir>

// The presence check: what it finds, the errors a read would give before it
// decrypts, and that it never decrypts or prompts.

using namespace Credvault;

namespace {

const QString service = QStringLiteral("presence");
const QString key = QStringLiteral("token");

// What is there before the check.
enum class Stored { Nothing, Entry, PerUseEntry, EntryWithoutKeyPair, UnreadableSettings };

// Pairs how the run ended with the answer it gave, since a false answer alone cannot tell an
// absent entry from a failed check.
struct Checked
{
    Outcome outcome;
    bool contains = false;
};

} // namespace

// QTest::addColumn and QFETCH need the enum registered as a metatype. The macro has to stand at
// global scope, so it follows the closed namespace.
Q_DECLARE_METATYPE(Stored)

class tst_ContainsPasswordJob : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void presence_data();
    void presence();
    void names_data();
    void names();
    void javaCalls();

private:
    // Not a slot, so Qt Test does not run it as a test of its own.
    Checked check(const QString &checkedService, const QString &checkedKey, QSettings *settings);
    BackendFixture fixture;
};

// Runs before every data row. The name passed on is that of the test function, so all rows of one
// function reset the fixture under the same name.
void tst_ContainsPasswordJob::init()
{
    fixture.reset(QString::fromLatin1(QTest::currentTestFunction()));
    HostPlatform::resetDevice();
}

// Runs even after a failed QCOMPARE has left the test early, so counting switched on in
// javaCalls() cannot leak into the next test.
void tst_ContainsPasswordJob::cleanup()
{
    HostPlatform::setJavaCallCounting(false);
    HostPlatform::resetDevice();
}

// A null settings pointer selects the job's own settings. The answer is read only after run() has
// returned.
Checked tst_ContainsPasswordJob::check(const QString &checkedService, const QString &checkedKey,
                                       QSettings *settings)
{
    ContainsPasswordJob job(checkedService);
    job.setKey(checkedKey);
    job.setSettings(settings);
    Checked checked;
    checked.outcome = run(job);
    checked.contains = job.contains();
    return checked;
}

void tst_ContainsPasswordJob::presence_data()
{
    // Each row must stream its values in the order and with the types of these columns.
    QTest::addColumn<Stored>("stored");
    QTest::addColumn<bool>("callersSettings");
    QTest::addColumn<Error>("error");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("contains");

    for (const bool callers : {true, false}) {
        const char *settings = callers ? ", caller's settings" : ", own settings";
        QTest::addRow("nothing%s", settings) << Stored::Nothing << callers << NoError << QString() << false;
        QTest::addRow("entry%s", settings) << Stored::Entry << callers << NoError << QString() << true;
        QTest::addRow("per-use entry%s", settings)
            << Stored::PerUseEntry << callers << NoError << QString() << true;
        // The record is still stored here, yet the answer is false with an error: an entry whose
        // key pair is gone does not count as present.
        QTest::addRow("key pair gone%s", settings)
            << Stored::EntryWithoutKeyPair << callers << AccessError
            << QStringLiteral("Could not retrieve private key from keystore") << false;
        QTest::addRow("unreadable settings%s", settings)
            << Stored::UnreadableSettings << callers << AccessError
            << QStringLiteral("Could not read data from settings: access error") << false;
    }
}

void tst_ContainsPasswordJob::presence()
{
    QFETCH(Stored, stored);
    QFETCH(bool, callersSettings);
    QFETCH(Error, error);
    QFETCH(QString, message);
    QFETCH(bool, contains);

    std::unique_ptr<QSettings> own;
    QSettings *settings = fixture.settings.get();
    if (!callersSettings) {
        own = std::make_unique<QSettings>(service);
        settings = own.get();
    }
    // Returns the error for the caller to compare, because a failing QCOMPARE in here would leave
    // only the lambda. It captures by reference, so it must be called before settings is pointed
    // at the unreadable object below.
    const auto write = [&](bool perUse) {
        WritePasswordJob job(service);
        job.setKey(key);
        job.setTextData(QStringLiteral("secret"));
        job.setSettings(callersSettings ? settings : nullptr);
        if (perUse) {
            job.setKeyProtection(RequireUserAuthentication);
            job.setUserAuthenticationValidity(0);
        }
        return run(job).error;
    };
    QString unreadable;
    switch (stored) {
    case Stored::Nothing:
        break;
    case Stored::Entry:
        QCOMPARE(write(false), NoError);
        break;
    case Stored::PerUseEntry:
        QCOMPARE(write(true), NoError);
        break;
    case Stored::EntryWithoutKeyPair:
        QCOMPARE(write(false), NoError);
        // Done after the write, so the record stays in the settings while its key pair disappears.
        HostPlatform::clearKeyStore();
        break;
    case Stored::UnreadableSettings: {
        // A directory where the settings file should be cannot be read, even by root.
        unreadable = callersSettings ? fixture.dir.filePath(QStringLiteral("unreadable.ini"))
                                     : fixture.dir.filePath(QStringLiteral("user/unreadable.conf"));
        QVERIFY(QDir().mkpath(unreadable));
        break;
    }
    }
    // Declared outside the branch because settings keeps a raw pointer to the object until the
    // check is done.
    std::unique_ptr<QSettings> unreadableSettings;
    QString checkedService = service;
    if (!unreadable.isEmpty()) {
        unreadableSettings = std::make_unique<QSettings>(unreadable, QSettings::IniFormat);
        settings = unreadableSettings.get();
        // With own settings no path can be handed over, so the service name has to match the
        // directory unreadable.conf made above.
        checkedService = QStringLiteral("unreadable");
    }
    // Taken after the setup, so the comparison at the end covers the check alone.
    const QByteArray record = fixture.storedRecord(key);

    const Checked checked = check(checkedService, key, callersSettings ? settings : nullptr);
    QCOMPARE(checked.outcome.error, error);
    QCOMPARE(checked.outcome.message, message);
    QCOMPARE(checked.outcome.finishedCount, 1);
    QCOMPARE(checked.contains, contains);
    // Nothing decrypted, nothing shown, nothing changed.
    QCOMPARE(HostPlatform::promptsShown(), 0);
    QCOMPARE(fixture.storedRecord(key), record);
}

void tst_ContainsPasswordJob::names_data()
{
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("key");
    QTest::addColumn<Error>("error");

    // Reported as an error, unlike a usable name that is merely absent, which gives NoError and a
    // false answer.
    QTest::newRow("both empty") << QString() << QString() << EntryNotFound;
    QTest::newRow("key with //") << service << QStringLiteral("a//b") << OtherError;
    QTest::newRow("key ending in /") << service << QStringLiteral("a/") << OtherError;
    // The length 3 is needed: without it the conversion would stop at the NUL and the key would be
    // just "a".
    QTest::newRow("NUL in key") << service << QString::fromUtf16(u"a\0b", 3) << NoError;
    // Half of a surrogate pair is not valid UTF-16 text and has no UTF-8 form.
    QTest::newRow("lone surrogate") << service << QString(QChar(0xd800)) << OtherError;
    QTest::newRow("huge key") << service << QString(100000, QLatin1Char('k')) << NoError;
}

// The same names as a read takes, with the same outcome, short of decryption.
void tst_ContainsPasswordJob::names()
{
    // These locals hide the file's constants of the same names, so the read and the check both use
    // the row's values.
    QFETCH(QString, service);
    QFETCH(QString, key);
    QFETCH(Error, error);

    ReadPasswordJob read(service);
    read.setKey(key);
    read.setSettings(fixture.settings.get());
    const Outcome readOutcome = run(read);
    const Checked checked = check(service, key, fixture.settings.get());
    QCOMPARE(checked.outcome.error, error);
    QCOMPARE(checked.contains, false);
    // A rejected name must give the same error and message in both jobs. For an accepted name they
    // differ: with "huge key" nothing is stored, so the read ends with EntryNotFound while the
    // check succeeds and answers false.
    if (error != NoError) {
        QCOMPARE(readOutcome.error, error);
        QCOMPARE(checked.outcome.message, readOutcome.message);
    } else {
        QCOMPARE(readOutcome.error, EntryNotFound);
    }
}

// A missing entry asks Java nothing; a present one asks whether its key pair is there.
void tst_ContainsPasswordJob::javaCalls()
{
    // The absent pass has to come first, as nothing removes the entry that the second pass writes.
    for (const bool present : {false, true}) {
        if (present)
            QCOMPARE(fixture.write(service, key, "secret", JobPrivate::Text).error, NoError);
        // Reset after the write, so the Java calls made to store the entry are not counted.
        HostPlatform::resetJavaCallCount();
        HostPlatform::setJavaCallCounting(true);
        const Checked checked = check(service, key, fixture.settings.get());
        HostPlatform::setJavaCallCounting(false);
        QCOMPARE(checked.contains, present);
        // The count is exact: one more Java call on the path of a present entry, or any for a
        // missing one, fails here.
        QCOMPARE(HostPlatform::javaCallCount(), present ? 3u : 0u);
    }
}

QTEST_GUILESS_MAIN(tst_ContainsPasswordJob)
#include "tst_containspasswordjob.moc"
