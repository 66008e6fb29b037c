// SPDX-License-Identifier: BSD-3-Clause
#include "jobprivate.h"
#include "plaintextstore.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Credvault;

namespace {

// A settings format whose reader refuses any file that says "corrupt", so
// that a test can make the settings report a format error for real.
bool readRefusingCorrupt(QIODevice &device, QSettings::SettingsMap &map)
{
    // The whole file is taken in before any of it is judged, so a refused file leaves the map
    // empty rather than half filled.
    const QByteArray content = device.readAll();
    // Returning false here is what makes QSettings report a format error. The word counts wherever
    // it stands, in a key as well as on a line of its own.
    if (content.contains("corrupt"))
        return false;
    // Each line is a key, an equals sign and the value in hex: "key/data=78" has its separator at
    // 8 and gives key/data the single byte "x". The newline at the file's end leaves an empty last
    // piece, whose separator is -1, so it is passed over, as is a line with no key.
    for (const QByteArray &line : content.split('\n')) {
        const int separator = line.indexOf('=');
        if (separator > 0)
            map.insert(QString::fromUtf8(line.left(separator)), QByteArray::fromHex(line.mid(separator + 1)));
    }
    return true;
}

// Hex keeps newlines and equals signs out of the values, so the reader can split on both, and no
// stored value can spell the word it refuses. The type of a value is not kept: a string comes back
// as a byte array.
bool writePlain(QIODevice &device, const QSettings::SettingsMap &map)
{
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        device.write(it.key().toUtf8() + '=' + it.value().toByteArray().toHex() + '\n');
    return true;
}

} // namespace

// Tests the store against real settings files below one temporary directory. initTestCase
// redirects the per-service settings and registers the refusing format once; init then gives each
// test function, and each of its data rows, its own empty INI file in m_settings. Tests look at
// those settings directly as well as through the store, to pin down the layout: an entry's values
// lie at its key followed by /data and /type.
class tst_PlainTextStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void writeReadRemove_data();
    void writeReadRemove();
    void readMissing();
    void containsLooksAtTheDataValueOnly();
    void unknownModeIsStoredByItsName();
    void keysAreUsedUnchanged();
    void perServiceSettings();
    void keyPairRecordGoesWithTheEntry();
    void settingsFailures_data();
    void settingsFailures();

private:
    // Declared ahead of m_settings so that it is destroyed after it: the settings may still write
    // to their file when they go, and need the directory then.
    QTemporaryDir m_dir;
    std::unique_ptr<QSettings> m_settings;
    // Stays invalid until initTestCase has registered the format; settingsFailures is the one test
    // that uses it.
    QSettings::Format m_refusingFormat = QSettings::InvalidFormat;
};

// A failed check here stops the whole run, so no test goes on without its directory or its format.
// The paths have to be set before any settings object is made, as existing ones keep theirs.
void tst_PlainTextStore::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Per-service settings must land in the test's directory, never the user's.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.filePath(QStringLiteral("user")));
#ifdef Q_OS_WIN
    // Windows' native settings are in the registry: files there too.
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_dir.filePath(QStringLiteral("user")));
#endif
    m_refusingFormat = QSettings::registerFormat(QStringLiteral("plain"), readRefusingCorrupt, writePlain);
    // Registering gives back InvalidFormat when it fails; the format rows could not then provoke
    // the error they are about.
    QVERIFY(m_refusingFormat != QSettings::InvalidFormat);
}

void tst_PlainTextStore::init()
{
    // Rows of one function share a file name, for instance writeReadRemove.ini for all four of its
    // rows, which is why the file is removed first. There is nothing to remove the first time, so
    // the result is ignored.
    const QString path =
        m_dir.filePath(QString::fromLatin1(QTest::currentTestFunction()) + QStringLiteral(".ini"));
    QFile::remove(path);
    m_settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
}

void tst_PlainTextStore::writeReadRemove_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("mode");

    QByteArray allBytes;
    // The counter is an int because a char could not reach 256. The array starts with a zero byte,
    // so data cut off at a terminator would show at once.
    for (int i = 0; i < 256; ++i)
        allBytes.append(char(i));
    QTest::newRow("text") << QByteArray("secret") << int(JobPrivate::Text);
    QTest::newRow("binary, every byte value") << allBytes << int(JobPrivate::Binary);
    QTest::newRow("map") << QByteArray("{}") << int(JobPrivate::Map);
    // An entry without any bytes is still an entry: the test expects contains to find it and
    // readData to report no error.
    QTest::newRow("empty") << QByteArray() << int(JobPrivate::Text);
}

void tst_PlainTextStore::writeReadRemove()
{
    QFETCH(QByteArray, data);
    QFETCH(int, mode);

    {
        // The store is gone at the end of this block, before the settings it was given are read
        // again below.
        PlainTextStore store(QStringLiteral("service"), m_settings.get());
        store.write(QStringLiteral("key"), data, JobPrivate::Mode(mode));
        QCOMPARE(store.error(), NoError);
        QVERIFY(store.errorString().isNull());
    }
    // The store borrows the caller's settings and leaves them alive.
    QCOMPARE(m_settings->value(QStringLiteral("key/type")).toString(),
             JobPrivate::modeToString(JobPrivate::Mode(mode)));

    // A fresh settings object proves the values reached the file.
    QSettings reopened(m_settings->fileName(), QSettings::IniFormat);
    PlainTextStore store(QStringLiteral("service"), &reopened);
    QVERIFY(store.contains(QStringLiteral("key")));
    QCOMPARE(store.readData(QStringLiteral("key")), data);
    QCOMPARE(store.error(), NoError);
    QCOMPARE(int(store.readMode(QStringLiteral("key"))), mode);

    store.remove(QStringLiteral("key"));
    QCOMPARE(store.error(), NoError);
    QVERIFY(!store.contains(QStringLiteral("key")));
    // Both of the entry's values must be gone, not just the data that contains looks at.
    QVERIFY(reopened.allKeys().isEmpty());

    // Removing what is not there is no error.
    store.remove(QStringLiteral("key"));
    QCOMPARE(store.error(), NoError);
    QVERIFY(store.errorString().isNull());
}

void tst_PlainTextStore::readMissing()
{
    PlainTextStore store(QStringLiteral("service"), m_settings.get());
    // read takes the full settings key, while readData further down takes the entry's key and
    // finds the data value itself.
    QVERIFY(store.read(QStringLiteral("missing/data")).isNull());
    QCOMPARE(store.error(), EntryNotFound);
    QCOMPARE(store.errorString(), QStringLiteral("Entry not found"));

    QVERIFY(store.readData(QStringLiteral("missing")).isEmpty());
    QCOMPARE(store.error(), EntryNotFound);

    // Set past the store, which sees it because both use the same settings object. The successful
    // read must also clear the error and its text left by the failed ones.
    m_settings->setValue(QStringLiteral("present/data"), QByteArray("x"));
    QCOMPARE(store.read(QStringLiteral("present/data")).toByteArray(), QByteArray("x"));
    QCOMPARE(store.error(), NoError);
    QVERIFY(store.errorString().isNull());
}

void tst_PlainTextStore::containsLooksAtTheDataValueOnly()
{
    m_settings->setValue(QStringLiteral("dataOnly/data"), QByteArray("x"));
    m_settings->setValue(QStringLiteral("typeOnly/type"), QStringLiteral("Binary"));
    PlainTextStore store(QStringLiteral("service"), m_settings.get());

    QVERIFY(store.contains(QStringLiteral("dataOnly")));
    QVERIFY(!store.contains(QStringLiteral("typeOnly")));

    // Has to come before the call that logs the message. It also makes the test fail if the
    // message is never logged.
    QTest::ignoreMessage(QtCriticalMsg, "Unexpected mode string ''");
    // Text is the fallback as well as a real mode, so only error() tells a caller that the type
    // value was missing.
    QCOMPARE(store.readMode(QStringLiteral("dataOnly")), JobPrivate::Text);
    QCOMPARE(store.error(), EntryNotFound);
}

void tst_PlainTextStore::unknownModeIsStoredByItsName()
{
    PlainTextStore store(QStringLiteral("service"), m_settings.get());
    store.write(QStringLiteral("key"), QByteArray("x"), JobPrivate::Mode(3));
    QCOMPARE(store.error(), NoError);
    // Checked apart from the value, since a missing key would also read as an empty string.
    QVERIFY(m_settings->contains(QStringLiteral("key/type")));
    QVERIFY(m_settings->value(QStringLiteral("key/type")).toString().isEmpty());
}

void tst_PlainTextStore::keysAreUsedUnchanged()
{
    PlainTextStore store(QStringLiteral("service"), m_settings.get());
    // The slash is not escaped, so QSettings treats it as a group separator and the entry's values
    // land two groups deep, in a/b.
    store.write(QStringLiteral("a/b"), QByteArray("x"), JobPrivate::Binary);
    QCOMPARE(m_settings->value(QStringLiteral("a/b/type")).toString(), QStringLiteral("Binary"));
    QCOMPARE(m_settings->value(QStringLiteral("a/b/data")).toByteArray(), QByteArray("x"));
}

void tst_PlainTextStore::perServiceSettings()
{
    const QString service = QStringLiteral("org.example.service");
    {
        // Without settings from the caller the store opens its own. The block ends it before the
        // same settings are opened independently.
        PlainTextStore store(service, nullptr);
        store.write(QStringLiteral("key"), QByteArray("x"), JobPrivate::Text);
        QCOMPARE(store.error(), NoError);
    }
    // The store's own settings: organisation = service, no application name.
    QSettings expected(service, QString());
#ifndef Q_OS_WIN
    // On Windows they are in the registry (of the tests' own Wine prefix).
    QVERIFY(expected.fileName().startsWith(m_dir.path()));
#endif
    QCOMPARE(expected.value(QStringLiteral("key/data")).toByteArray(), QByteArray("x"));
    QVERIFY(!m_settings->contains(QStringLiteral("key/data")));

    PlainTextStore store(service, nullptr);
    QCOMPARE(store.readData(QStringLiteral("key")), QByteArray("x"));
    store.remove(QStringLiteral("key"));
    QCOMPARE(store.error(), NoError);
}

void tst_PlainTextStore::keyPairRecordGoesWithTheEntry()
{
    const QString key = QStringLiteral("key");
    PlainTextStore store(QStringLiteral("service"), m_settings.get());
    // An entry whose key continues this one's, and whose values sit beneath the record.
    store.write(QStringLiteral("key/protection"), QByteArray("nested"), JobPrivate::Text);
    // Having keys beneath the record's place does not count as having a record.
    QVERIFY(store.readKeyPairRecord(key).isNull());

    // A record can exist before its entry does; contains still says no, as there is no data value
    // yet.
    store.writeKeyPairRecord(key, QStringLiteral("pending"));
    QCOMPARE(store.error(), NoError);
    QVERIFY(!store.contains(key));
    // The record argument has three cases, tried in turn: a given string replaces the record, here
    // "pending"; leaving it out keeps what is there; a null string removes it.
    store.write(key, QByteArray("one"), JobPrivate::Text, QStringLiteral("unlocked-device key:00"));
    QCOMPARE(store.readKeyPairRecord(key), QStringLiteral("unlocked-device key:00"));
    store.write(key, QByteArray("two"), JobPrivate::Text);
    QCOMPARE(store.readKeyPairRecord(key), QStringLiteral("unlocked-device key:00"));
    store.write(key, QByteArray("three"), JobPrivate::Text, QString());
    QCOMPARE(store.error(), NoError);
    QVERIFY(store.readKeyPairRecord(key).isNull());

    store.write(key, QByteArray("four"), JobPrivate::Text, QStringLiteral("key:00"));
    // QSettings removes a key together with everything beneath it, so dropping the record that way
    // would take the nested entry too. The keys compared below show that both of its values
    // survive.
    store.remove(key);
    QCOMPARE(store.error(), NoError);
    QSettings reopened(m_settings->fileName(), QSettings::IniFormat);
    QCOMPARE(reopened.allKeys(),
             QStringList({QStringLiteral("key/protection/data"), QStringLiteral("key/protection/type")}));
}

void tst_PlainTextStore::settingsFailures_data()
{
    QTest::addColumn<bool>("remove");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");

    const QString store = QStringLiteral("Could not store data in settings: ");
    const QString erase = QStringLiteral("Could not delete data from settings: ");
    const QString access = QStringLiteral("access error");
    const QString format = QStringLiteral("format error");
    // Two operations with four failures each make eight rows. The operation decides the prefix and
    // the failure decides the code and the ending: removing with a format error at sync gives
    // OtherError and "Could not delete data from settings: format error".
    for (bool remove : {false, true}) {
        const QString prefix = remove ? erase : store;
        const char *op = remove ? "remove" : "write";
        QTest::addRow("%s: access error at sync", op)
            << remove << QStringLiteral("accessAtSync") << int(AccessError) << prefix + access;
        QTest::addRow("%s: format error at sync", op)
            << remove << QStringLiteral("formatAtSync") << int(OtherError) << prefix + format;
        QTest::addRow("%s: access error before", op)
            << remove << QStringLiteral("accessBefore") << int(AccessError) << prefix + access;
        QTest::addRow("%s: format error before", op)
            << remove << QStringLiteral("formatBefore") << int(OtherError) << prefix + format;
    }
}

void tst_PlainTextStore::settingsFailures()
{
    QFETCH(bool, remove);
    QFETCH(QString, failure);
    QFETCH(int, code);
    QFETCH(QString, message);

    // The tag's first letter goes in as its character code, so a write row starts with
    // failures-119, from "w". Failure and operation together make the directory unique, so no row
    // meets what another one left.
    const QString dir =
        m_dir.filePath(QStringLiteral("failures-") + QString::number(QTest::currentDataTag()[0]) + failure
                       + (remove ? QStringLiteral("-remove") : QStringLiteral("-write")));
    QVERIFY(QDir().mkpath(dir));
    std::unique_ptr<QSettings> settings;
    // Stays empty in the access rows, which skips the comparison of file contents later on.
    QString checkedFile;

    if (failure == QLatin1String("accessAtSync")) {
        // The file's directory turns into a plain file after the entry was stored:
        // running as root, permissions alone would not stop the write.
        const QString parent = dir + QStringLiteral("/sub");
        settings =
            std::make_unique<QSettings>(parent + QStringLiteral("/settings.ini"), QSettings::IniFormat);
        settings->setValue(QStringLiteral("key/type"), QStringLiteral("Text"));
        settings->setValue(QStringLiteral("key/data"), QByteArray("old"));
        // Creates the directory and the file and leaves nothing pending, so the status is good
        // until the store's own sync finds the path blocked.
        settings->sync();
        QCOMPARE(settings->status(), QSettings::NoError);
        QVERIFY(QDir(parent).removeRecursively());
        QFile blocker(parent);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    } else if (failure == QLatin1String("accessBefore")) {
        // A directory where the settings file should be cannot be read.
        const QString path = dir + QStringLiteral("/settings.ini");
        QVERIFY(QDir().mkpath(path));
        // The constructor already tries to read the path, so the access error is there before the
        // store gets the settings.
        settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
    } else {
        checkedFile = dir + QStringLiteral("/settings.plain");
        QFile file(checkedFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The row that fails at sync starts with a readable file holding "x" as its data; the
        // other one is refused as soon as the settings open it.
        file.write(failure == QLatin1String("formatBefore") ? "corrupt\n" : "key/data=78\n");
        file.close();
        settings = std::make_unique<QSettings>(checkedFile, m_refusingFormat);
        if (failure == QLatin1String("formatAtSync")) {
            QCOMPARE(settings->status(), QSettings::NoError);
            // The longer file makes the next sync read it again, and the reader now refuses it.
            // Closing it matters, as the text might otherwise still be in the buffer.
            QVERIFY(file.open(QIODevice::Append));
            file.write("corrupt\n");
            file.close();
        }
    }
    // Checks the setup itself: the status must be good in the AtSync rows and already bad in the
    // Before rows, or a row would test the other moment.
    QCOMPARE(settings->status() == QSettings::NoError, failure.endsWith(QLatin1String("AtSync")));

    QByteArray fileBefore;
    if (!checkedFile.isEmpty()) {
        QFile file(checkedFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Taken after the setup and before the store is made, so a difference later can only come
        // from the store's call.
        fileBefore = file.readAll();
    }

    PlainTextStore store(QStringLiteral("service"), settings.get());
    if (remove)
        store.remove(QStringLiteral("key"));
    else
        store.write(QStringLiteral("key"), QByteArray("new"), JobPrivate::Binary);
    QCOMPARE(int(store.error()), code);
    QCOMPARE(store.errorString(), message);

    if (failure.endsWith(QLatin1String("Before"))) {
        // Refused before touching anything: no value set, nothing synced.
        QVERIFY(!settings->contains(QStringLiteral("key/type")));
        // In the access row a directory stands at the settings path, so there are no bytes to
        // compare.
        if (!checkedFile.isEmpty()) {
            QFile file(checkedFile);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), fileBefore);
        }
    }
}

// Runs the tests with a core application, so no display is needed. The moc file has to be included
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_PlainTextStore)
#include "tst_plaintextstore.moc"
