// SPDX-License-Identifier: BSD-3-Clause
#include "backendfixture.h"
#include "keystorealias.h"

#include <QDir>

using namespace Credvault;
using HostPlatform::Fault;

namespace {

// Runs jobs that remove all entries of one service and checks three things against each other: the
// keys a job reports, the values left in QSettings and the key pair aliases left in the host
// keystore. Several tests take a snapshot of the settings first and compare it afterwards with the
// same snapshot minus the entries expected to go, so a value removed by mistake shows as clearly
// as one left behind. Failures are injected by the name of a Java method or swept through a run
// call by call. init() resets the shared fixture before each test and cleanup() disarms the
// injection after it.
QMap<QString, QVariant> contents(QSettings &settings)
{
    // Brings this object and its file into line first, so that changes made through another
    // QSettings object are part of the snapshot.
    settings.sync();
    QMap<QString, QVariant> values;
    // allKeys() gives full paths, so a value in a nested group arrives under one flat name such as
    // "b/c/data".
    const QStringList keys = settings.allKeys();
    for (const QString &name : keys)
        values.insert(name, settings.value(name));
    return values;
}

// Works on its own copy, so the caller's snapshot stays whole. For the key "a" it drops "a/data"
// and "a/type" and leaves, say, "window/data"; names that are not in the map are passed over.
QMap<QString, QVariant> withoutEntries(QMap<QString, QVariant> values, const QStringList &keys)
{
    for (const QString &key : keys) {
        values.remove(key + QStringLiteral("/data"));
        values.remove(key + QStringLiteral("/type"));
    }
    return values;
}

const QString service = QStringLiteral("s");
// The slash puts the second entry's values in a nested group. The order matters: the tests compare
// reported keys as a list, and the sweep expects a leading part of it.
const QStringList serviceKeys {QStringLiteral("a"), QStringLiteral("b/c")};

} // namespace

class tst_DeleteAllPasswordsJob : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void ownSettings();
    void sharedSettingsKeepOtherServices();
    void aliasCollision();
    void unreadableSettings();
    void stopsAtTheFirstFailure_data();
    void stopsAtTheFirstFailure();
    void everyJavaCallFailing_data();
    void everyJavaCallFailing();

private:
    void writeServiceEntries();

    BackendFixture fixture;
};

void tst_DeleteAllPasswordsJob::init()
{
    fixture.reset(QString::fromLatin1(QTest::currentTestFunction()));
}

void tst_DeleteAllPasswordsJob::cleanup()
{
    // Qt Test runs this after a failed check too, so an early return cannot carry an armed failure
    // into the next test. 0 matches no call, as the sweep numbers them from 1.
    HostPlatform::failJavaCall(0);
    HostPlatform::setJavaCallCounting(false);
}

// The service's two entries and one of another service, in the shared settings.
void tst_DeleteAllPasswordsJob::writeServiceEntries()
{
    // A failed QCOMPARE returns from this helper only; the calling test goes on, already marked as
    // failed.
    QCOMPARE(fixture.write(service, QStringLiteral("a"), "1").error, NoError);
    QCOMPARE(fixture.write(service, QStringLiteral("b/c"), "2").error, NoError);
    QCOMPARE(fixture.write(QStringLiteral("other"), QStringLiteral("o"), "3").error, NoError);
}

void tst_DeleteAllPasswordsJob::ownSettings()
{
    const QString own = QStringLiteral("own");
    for (const QString &key : serviceKeys) {
        // Without setSettings() the values go to the settings named after the service, which the
        // checks below open as QSettings(own, QString()).
        WritePasswordJob job(own);
        job.setKey(key);
        job.setTextData(QStringLiteral("x"));
        QCOMPARE(run(job).error, NoError);
    }
    // A type value alone is no entry: it is neither listed nor removed.
    QSettings(own, QString()).setValue(QStringLiteral("type only/type"), QStringLiteral("Text"));

    QStringList keys;
    const Outcome outcome = fixture.removeAll(own, nullptr, &keys);
    QCOMPARE(outcome.finishedCount, 1);
    QCOMPARE(outcome.error, NoError);
    QCOMPARE(keys, serviceKeys);
    QVERIFY(HostPlatform::aliases().isEmpty());
    QCOMPARE(QSettings(own, QString()).allKeys(), QStringList {QStringLiteral("type only/type")});

    // The left-over type value must not make the list job report "type only" as an entry.
    QCOMPARE(fixture.list(own, nullptr, &keys).error, NoError);
    QVERIFY(keys.isEmpty());
    // Nothing left is a success too.
    QCOMPARE(fixture.removeAll(own, nullptr, &keys).error, NoError);
    QVERIFY(keys.isEmpty());
}

void tst_DeleteAllPasswordsJob::sharedSettingsKeepOtherServices()
{
    writeServiceEntries();
    // An application value that is named like half an entry. The service has no key pair
    // "s/window", and the comparison below expects the value to stay.
    fixture.settings->setValue(QStringLiteral("window/data"), QByteArray("geometry"));
    const QMap<QString, QVariant> before = contents(*fixture.settings);

    QStringList keys;
    const Outcome outcome = fixture.removeAll(service, fixture.settings.get(), &keys);
    QCOMPARE(outcome.error, NoError);
    QCOMPARE(keys, serviceKeys);
    QCOMPARE(contents(*fixture.settings), withoutEntries(before, serviceKeys));
    QCOMPARE(HostPlatform::aliases(), QStringList {QStringLiteral("other/o")});
    QByteArray data;
    // Reading the entry shows that its key pair and values still fit together, which the alias
    // list alone cannot.
    QCOMPARE(fixture.read(QStringLiteral("other"), QStringLiteral("o"), &data).error, NoError);
    QCOMPARE(data, QByteArray("3"));
}

// "a/b" + "c" and "a" + "b/c" share one key pair: removing the one takes the
// other's key pair along, as a delete job does, but never its values.
void tst_DeleteAllPasswordsJob::aliasCollision()
{
    // Both aliases come out as "a/b/c", while the values lie apart, under "c" and under "b/c".
    QCOMPARE(fixture.write(QStringLiteral("a/b"), QStringLiteral("c"), "1").error, NoError);
    QCOMPARE(fixture.write(QStringLiteral("a"), QStringLiteral("b/c"), "2").error, NoError);
    const QMap<QString, QVariant> before = contents(*fixture.settings);

    QStringList keys;
    QCOMPARE(fixture.removeAll(QStringLiteral("a/b"), fixture.settings.get(), &keys).error, NoError);
    // "b/c" is not reported: under the service "a/b" its alias would be "a/b/b/c", which has no
    // key pair.
    QCOMPARE(keys, QStringList {QStringLiteral("c")});
    QCOMPARE(contents(*fixture.settings), withoutEntries(before, keys));
    QVERIFY(HostPlatform::aliases().isEmpty());
}

void tst_DeleteAllPasswordsJob::unreadableSettings()
{
    writeServiceEntries();
    const QStringList aliases = HostPlatform::aliases();
    const QString path = fixture.dir.filePath(QStringLiteral("unreadable.ini"));
    // A directory in place of the settings file makes reading it fail. The entries themselves are
    // in the fixture's settings, so their key pairs exist and could be lost.
    QVERIFY(QDir().mkpath(path));
    QSettings broken(path, QSettings::IniFormat);

    QStringList keys;
    const Outcome outcome = fixture.removeAll(service, &broken, &keys);
    QCOMPARE(outcome.finishedCount, 1);
    QCOMPARE(outcome.error, AccessError);
    QCOMPARE(outcome.message, QStringLiteral("Could not read data from settings: access error"));
    QVERIFY(keys.isEmpty());
    QCOMPARE(HostPlatform::aliases(), aliases);
}

void tst_DeleteAllPasswordsJob::stopsAtTheFirstFailure_data()
{
    QTest::addColumn<QString>("hostFault");
    // The number of matching calls that pass before the fault strikes.
    QTest::addColumn<int>("skip");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("removed");
    QTest::newRow("keystore unavailable") << QStringLiteral("KeyStore.getInstance") << 0 << int(AccessError)
                                          << QStringLiteral("Could not open keystore") << QStringList();
    // The first lookup passes and the second throws, yet nothing may be gone: the job has to look
    // up its entries before it deletes the first.
    QTest::newRow("lookup fails") << QStringLiteral("KeyStore.containsAlias") << 1 << int(AccessError)
                                  << QStringLiteral("Could not retrieve private key from keystore")
                                  << QStringList();
    QTest::newRow("first key pair stays")
        << QStringLiteral("KeyStore.deleteEntry") << 0 << int(OtherError)
        << QStringLiteral("Could not remove private key from keystore") << QStringList();
    // "a" goes, then the deletion for "b/c" throws. The job fails but still reports the one key it
    // removed.
    QTest::newRow("second key pair stays")
        << QStringLiteral("KeyStore.deleteEntry") << 1 << int(OtherError)
        << QStringLiteral("Could not remove private key from keystore") << QStringList {QStringLiteral("a")};
}

void tst_DeleteAllPasswordsJob::stopsAtTheFirstFailure()
{
    QFETCH(QString, hostFault);
    QFETCH(int, skip);
    QFETCH(int, code);
    QFETCH(QString, message);
    QFETCH(QStringList, removed);

    writeServiceEntries();
    const QMap<QString, QVariant> before = contents(*fixture.settings);
    HostPlatform::injectFault(hostFault, Fault::Throw, skip);
    QStringList keys;
    const Outcome outcome = fixture.removeAll(service, fixture.settings.get(), &keys);
    // Cleared before the checks, as the reads at the end need a working keystore too.
    HostPlatform::clearFaults();

    QCOMPARE(outcome.finishedCount, 1);
    QCOMPARE(int(outcome.error), code);
    QCOMPARE(outcome.message, message);
    // An exception left pending would upset the next JNI call on this thread.
    QVERIFY(!BridgeTestSupport::exceptionPending());
    QCOMPARE(keys, removed);
    QCOMPARE(contents(*fixture.settings), withoutEntries(before, removed));
    // The entries not reached read back whole.
    for (const QString &key : serviceKeys) {
        if (!removed.contains(key))
            QCOMPARE(fixture.read(service, key).error, NoError);
    }
}

void tst_DeleteAllPasswordsJob::everyJavaCallFailing_data()
{
    QTest::addColumn<bool>("deleting");
    QTest::addColumn<bool>("shared");
    QTest::newRow("list, shared settings") << false << true;
    QTest::newRow("delete all, shared settings") << true << true;
    QTest::newRow("delete all, own settings") << true << false;
}

// Makes each Java call of a run fail in turn, until the run goes through.
void tst_DeleteAllPasswordsJob::everyJavaCallFailing()
{
    QFETCH(bool, deleting);
    QFETCH(bool, shared);

    const QString own = QStringLiteral("own sweep");
    const QString name = shared ? service : own;
    // Runs before each round, since the round before may have removed entries. The service's own
    // settings are cleared separately, as they are not the fixture's settings object.
    const auto prepare = [&] {
        fixture.reset(QStringLiteral("sweep"));
        if (shared) {
            writeServiceEntries();
            return;
        }
        QSettings(own, QString()).clear();
        for (const QString &key : serviceKeys) {
            WritePasswordJob job(own);
            job.setKey(key);
            job.setTextData(QStringLiteral("x"));
            QCOMPARE(run(job).error, NoError);
        }
    };
    const auto runJob = [&](QStringList *keys) {
        QSettings *settings = shared ? fixture.settings.get() : nullptr;
        return deleting ? fixture.removeAll(name, settings, keys) : fixture.list(name, settings, keys);
    };

    // There is no upper bound: if a run makes 40 Java calls, rounds 1 to 40 each break one, and
    // round 41 reaches no failure and leaves the loop.
    for (quint64 n = 1;; ++n) {
        prepare();
        // Opened after prepare(), because the file name comes from the fixture just reset.
        const std::unique_ptr<QSettings> stored(
            shared ? new QSettings(fixture.settings->fileName(), QSettings::IniFormat)
                   : new QSettings(own, QString()));
        const QMap<QString, QVariant> before = contents(*stored);
        const QStringList aliasesBefore = HostPlatform::aliases();

        HostPlatform::failJavaCall(n);
        QStringList keys;
        const Outcome outcome = runJob(&keys);
        const bool failed = HostPlatform::injectedJavaCallFailed();
        const QByteArray where = QStringLiteral("call %1 (%2): %3 \"%4\"")
                                     .arg(n)
                                     .arg(HostPlatform::injectedJavaCall())
                                     .arg(int(outcome.error))
                                     .arg(outcome.message)
                                     .toUtf8();
        // Disarmed before the checks, so that no call they make can become call n.
        HostPlatform::failJavaCall(0);

        QVERIFY2(!BridgeTestSupport::exceptionPending(), where.constData());
        QVERIFY2(outcome.finishedCount == 1, where.constData());
        if (!failed) {
            QCOMPARE(outcome.error, NoError);
            QCOMPARE(keys, serviceKeys);
            break;
        }
        // The job may get over a failed call, but then it must have done the whole work.
        if (outcome.error == NoError) {
            QVERIFY2(keys == serviceKeys, where.constData());
            continue;
        }
        static const QStringList messages {QStringLiteral("Could not open keystore"),
                                           QStringLiteral("Could not retrieve private key from keystore"),
                                           QStringLiteral("Could not remove private key from keystore")};
        QVERIFY2(messages.contains(outcome.message), where.constData());
        // What was removed is a leading part of the list; the rest is untouched.
        const QStringList removed = deleting ? keys : QStringList();
        // A list job that fails hands out no partial list. With removed empty, the checks below
        // then demand that nothing changed at all.
        if (!deleting)
            QVERIFY2(keys.isEmpty(), where.constData());
        // Removed keys {"a"} pass; {"b/c"} alone would mean that the job skipped an entry.
        QVERIFY2(serviceKeys.mid(0, removed.size()) == removed, where.constData());
        QVERIFY2(contents(*stored) == withoutEntries(before, removed), where.constData());
        QStringList aliasesAfter = aliasesBefore;
        for (const QString &key : removed)
            aliasesAfter.removeOne(makeAlias(name, key));
        QVERIFY2(HostPlatform::aliases() == aliasesAfter, where.constData());
    }
}

QTEST_GUILESS_MAIN(tst_DeleteAllPasswordsJob)
#include "tst_deleteallpasswordsjob.moc"
