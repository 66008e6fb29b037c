// SPDX-License-Identifier: BSD-3-Clause
#include "backendfixture.h"

#include <QDir>

using namespace Credvault;
using HostPlatform::Fault;

namespace {

// Writes into the service's own settings, as a job given no settings object does.
Error writeOwn(const QString &service, const QString &key, const QByteArray &data)
{
    WritePasswordJob job(service);
    job.setKey(key);
    job.setBinaryData(data);
    return run(job).error;
}

} // namespace

class tst_ListPasswordsJob : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void ownSettingsListEverything();
    void entryWithoutData();
    void sharedSettings_data();
    void sharedSettings();
    void nothingStored();
    void unreadableSettings();
    void failures_data();
    void failures();

private:
    BackendFixture fixture;
};

void tst_ListPasswordsJob::init()
{
    fixture.reset(QString::fromLatin1(QTest::currentTestFunction()));
}

void tst_ListPasswordsJob::ownSettingsListEverything()
{
    const QString service = QStringLiteral("own");
    for (const QString &key : {QStringLiteral("b"), QStringLiteral("a/b/c"), QString(), QStringLiteral("a")})
        QCOMPARE(writeOwn(service, key, "x"), NoError);

    QStringList keys;
    const Outcome outcome = fixture.list(service, nullptr, &keys);
    QCOMPARE(outcome.finishedCount, 1);
    QCOMPARE(outcome.error, NoError);
    QVERIFY(outcome.message.isNull());
    QCOMPARE(keys,
             (QStringList {QString(), QStringLiteral("a"), QStringLiteral("a/b/c"), QStringLiteral("b")}));
}

// An entry is there when its data value is: a read finds it with or without
// a type value, and a type value alone reads as no entry.
void tst_ListPasswordsJob::entryWithoutData()
{
    const QString service = QStringLiteral("partial");
    QCOMPARE(writeOwn(service, QStringLiteral("whole"), "x"), NoError);
    {
        QSettings own(service, QString());
        own.setValue(QStringLiteral("data only/data"), QByteArray("y"));
        own.setValue(QStringLiteral("type only/type"), QStringLiteral("Text"));
    }

    QStringList keys;
    QCOMPARE(fixture.list(service, nullptr, &keys).error, NoError);
    QCOMPARE(keys, (QStringList {QStringLiteral("data only"), QStringLiteral("whole")}));
}

void tst_ListPasswordsJob::sharedSettings_data()
{
    QTest::addColumn<QString>("service");
    QTest::addColumn<QStringList>("expected");
    // "a/b" + "c" and "a" + "b/c" share the key pair "a/b/c", yet their
    // values lie under different settings keys: each service lists its own.
    QTest::newRow("a/b") << QStringLiteral("a/b") << QStringList {QStringLiteral("c")};
    QTest::newRow("a") << QStringLiteral("a") << QStringList {QStringLiteral("b/c")};
    QTest::newRow("keys with slashes")
        << QStringLiteral("s") << QStringList {QStringLiteral("k"), QStringLiteral("x/y/z")};
    QTest::newRow("nothing of its own") << QStringLiteral("stranger") << QStringList();
}

void tst_ListPasswordsJob::sharedSettings()
{
    QFETCH(QString, service);
    QFETCH(QStringList, expected);

    QCOMPARE(fixture.write(QStringLiteral("a/b"), QStringLiteral("c"), "1").error, NoError);
    QCOMPARE(fixture.write(QStringLiteral("a"), QStringLiteral("b/c"), "2").error, NoError);
    QCOMPARE(fixture.write(QStringLiteral("s"), QStringLiteral("x/y/z"), "3").error, NoError);
    QCOMPARE(fixture.write(QStringLiteral("s"), QStringLiteral("k"), "4").error, NoError);
    QCOMPARE(fixture.write(QStringLiteral("other"), QStringLiteral("k2"), "5").error, NoError);
    // An application's own value that looks like an entry, with no key pair.
    fixture.settings->setValue(QStringLiteral("window/data"), QByteArray("geometry"));
    fixture.settings->sync();

    QStringList keys;
    const Outcome outcome = fixture.list(service, fixture.settings.get(), &keys);
    QCOMPARE(outcome.error, NoError);
    QCOMPARE(keys, expected);
}

void tst_ListPasswordsJob::nothingStored()
{
    QStringList keys {QStringLiteral("stale")};
    Outcome outcome = fixture.list(QStringLiteral("empty"), nullptr, &keys);
    QCOMPARE(outcome.error, NoError);
    QVERIFY(keys.isEmpty());

    // An empty shared settings object needs no keystore.
    HostPlatform::injectFault(QStringLiteral("KeyStore.getInstance"), Fault::Throw);
    outcome = fixture.list(QStringLiteral("empty"), fixture.settings.get(), &keys);
    QCOMPARE(outcome.error, NoError);
    QVERIFY(keys.isEmpty());
}

void tst_ListPasswordsJob::unreadableSettings()
{
    const QString path = fixture.dir.filePath(QStringLiteral("unreadable.ini"));
    QVERIFY(QDir().mkpath(path));
    QSettings broken(path, QSettings::IniFormat);

    QStringList keys;
    const Outcome outcome = fixture.list(QStringLiteral("s"), &broken, &keys);
    QCOMPARE(outcome.finishedCount, 1);
    QCOMPARE(outcome.error, AccessError);
    QCOMPARE(outcome.message, QStringLiteral("Could not read data from settings: access error"));
    QVERIFY(keys.isEmpty());
}

void tst_ListPasswordsJob::failures_data()
{
    QTest::addColumn<QString>("hostFault");
    QTest::addColumn<int>("skip");
    QTest::addColumn<QString>("message");
    QTest::newRow("keystore unavailable")
        << QStringLiteral("KeyStore.getInstance") << 0 << QStringLiteral("Could not open keystore");
    QTest::newRow("keystore does not load")
        << QStringLiteral("KeyStore.load") << 0 << QStringLiteral("Could not open keystore");
    QTest::newRow("second lookup fails") << QStringLiteral("KeyStore.containsAlias") << 1
                                         << QStringLiteral("Could not retrieve private key from keystore");
}

void tst_ListPasswordsJob::failures()
{
    QFETCH(QString, hostFault);
    QFETCH(int, skip);
    QFETCH(QString, message);

    QCOMPARE(fixture.write(QStringLiteral("s"), QStringLiteral("a"), "x").error, NoError);
    QCOMPARE(fixture.write(QStringLiteral("s"), QStringLiteral("b"), "y").error, NoError);
    HostPlatform::injectFault(hostFault, Fault::Throw, skip);
    QStringList keys;
    const Outcome outcome = fixture.list(QStringLiteral("s"), fixture.settings.get(), &keys);
    HostPlatform::clearFaults();

    QCOMPARE(outcome.finishedCount, 1);
    QCOMPARE(outcome.error, AccessError);
    QCOMPARE(outcome.message, message);
    QVERIFY(keys.isEmpty());
    QVERIFY(!BridgeTestSupport::exceptionPending());
}

QTEST_GUILESS_MAIN(tst_ListPasswordsJob)
#include "tst_listpasswordsjob.moc"
