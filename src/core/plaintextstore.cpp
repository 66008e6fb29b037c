// SPDX-License-Identifier: BSD-3-Clause
#include "plaintextstore.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSettings>
#include <QStringView>

namespace Credvault {

namespace {

QString typeKey(const QString &key)
{
    return key + QLatin1String("/type");
}

QString dataKey(const QString &key)
{
    return key + QLatin1String("/data");
}

QString keyPairRecordKey(const QString &key)
{
    return key + QLatin1String("/protection");
}

QString translated(const char *message)
{
    return QCoreApplication::translate("Credvault::PlainTextStore", message);
}

const char writeAccessError[] =
    QT_TRANSLATE_NOOP("Credvault::PlainTextStore", "Could not store data in settings: access error");
const char writeFormatError[] =
    QT_TRANSLATE_NOOP("Credvault::PlainTextStore", "Could not store data in settings: format error");
const char removeAccessError[] =
    QT_TRANSLATE_NOOP("Credvault::PlainTextStore", "Could not delete data from settings: access error");
const char removeFormatError[] =
    QT_TRANSLATE_NOOP("Credvault::PlainTextStore", "Could not delete data from settings: format error");
const char readAccessError[] =
    QT_TRANSLATE_NOOP("Credvault::PlainTextStore", "Could not read data from settings: access error");
const char readFormatError[] =
    QT_TRANSLATE_NOOP("Credvault::PlainTextStore", "Could not read data from settings: format error");

// QSettings drops leading and trailing slashes and collapses repeated ones.
bool isStoredAsSpelled(const QString &key)
{
    return !key.startsWith(QLatin1Char('/')) && !key.endsWith(QLatin1Char('/'))
        && !key.contains(QLatin1String("//"));
}

// Whether name, as the organisation name of QSettings(name, QString()), names
// a file inside the settings directory exactly as spelled.
bool isPlainRelativePath(const QString &name)
{
    if (name.isEmpty() || name.contains(QChar(0)) || name.contains(QLatin1Char('\\')))
        return false;
    for (const QStringView segment : QStringView(name).split(QLatin1Char('/'))) {
        if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String(".."))
            return false;
    }
    return true;
}

// The files of the services' own settings objects, by service name. Making a
// settings object only to learn its file would cost a job more than the rest
// of its settings work.
struct SettingsFileNames
{
    QMutex mutex;
    QHash<QString, QString> byService;
};
Q_GLOBAL_STATIC(SettingsFileNames, settingsFileNames)
// A process that uses many service names keeps only the names of the last few.
constexpr qsizetype settingsFileNamesKept = 64;

QString noteSettingsFileName(const QString &service, const QString &fileName)
{
    SettingsFileNames *names = settingsFileNames();
    if (!names)
        return fileName;
    const QMutexLocker locker(&names->mutex);
    if (names->byService.size() >= settingsFileNamesKept && !names->byService.contains(service))
        names->byService.clear();
    names->byService.insert(service, fileName);
    return fileName;
}

} // namespace

PlainTextStore::PlainTextStore(const QString &service, QSettings *settings)
    : ownedSettings(settings ? nullptr : new QSettings(service, QString(), nullptr))
    , activeSettings(settings ? settings : ownedSettings.get())
{
    if (ownedSettings)
        noteSettingsFileName(service, ownedSettings->fileName());
}

PlainTextStore::~PlainTextStore() = default;

QString PlainTextStore::nameRefusal(const QString &service, const QSettings *settings, const QString &key)
{
    // A lone surrogate has no UTF-8 form: the settings file, the settings key
    // or the keystore alias would be another name's.
    if (!service.isValidUtf16() || !key.isValidUtf16())
        return translated(QT_TRANSLATE_NOOP("Credvault::PlainTextStore",
                                            "Invalid service name or key: it is not valid Unicode (it has a "
                                            "lone UTF-16 surrogate)"));
    if (!settings && !isPlainRelativePath(service))
        return translated(
            QT_TRANSLATE_NOOP("Credvault::PlainTextStore",
                              "Invalid service name: without a settings object it names a settings "
                              "file, so it must be a relative path without empty, \".\" or \"..\" "
                              "parts, backslashes or NUL characters"));
    if (!isStoredAsSpelled(key))
        return translated(QT_TRANSLATE_NOOP("Credvault::PlainTextStore",
                                            "Invalid key: a key must not begin or end with \"/\" or contain "
                                            "\"//\""));
    return QString();
}

QString PlainTextStore::settingsFileName(const QString &service)
{
    if (SettingsFileNames *names = settingsFileNames()) {
        const QMutexLocker locker(&names->mutex);
        const auto known = names->byService.constFind(service);
        if (known != names->byService.cend())
            return *known;
    }
    return noteSettingsFileName(service, QSettings(service, QString()).fileName());
}

QString PlainTextStore::fileName() const
{
    return activeSettings->fileName();
}

void PlainTextStore::refresh()
{
    // A settings object read before, the caller's in particular, would not
    // see what other processes stored since. One made for this store has just
    // read the file, under the lock that the job holds.
    if (!ownedSettings)
        activeSettings->sync();
}

bool PlainTextStore::checkReadable()
{
    const QSettings::Status status = activeSettings->status();
    if (status == QSettings::NoError)
        return true;
    // Either way the entry may be there, unseen: an access error, not a missing entry.
    setError(AccessError, translated(status == QSettings::AccessError ? readAccessError : readFormatError));
    return false;
}

bool PlainTextStore::checkRemovable()
{
    if (!checkStatusBeforeChange(removeAccessError, removeFormatError))
        return false;
    // A read-only file reads fine and fails only in the sync after a change;
    // the sync writes a new file beside it and renames it, which takes a
    // directory that can be written as well.
    const QFileInfo file(activeSettings->fileName());
    if (activeSettings->isWritable()
        && (file.fileName().isEmpty() || QFileInfo(file.absolutePath()).isWritable()))
        return true;
    setError(AccessError, translated(removeAccessError));
    return false;
}

QStringList PlainTextStore::entryKeys() const
{
    // Entry keys are settings groups: "a/b" keeps its data under "a/b/data",
    // and the empty key under a top-level "data".
    const QString suffix = QStringLiteral("/data");
    QStringList keys;
    const QStringList settingsKeys = activeSettings->allKeys();
    for (const QString &settingsKey : settingsKeys) {
        if (settingsKey == QLatin1String("data"))
            keys.append(QString());
        else if (settingsKey.endsWith(suffix))
            keys.append(settingsKey.chopped(suffix.size()));
    }
    keys.sort();
    return keys;
}

bool PlainTextStore::contains(const QString &key) const
{
    return activeSettings->contains(dataKey(key));
}

QVariant PlainTextStore::read(const QString &settingsKey)
{
    const QVariant value = activeSettings->value(settingsKey);
    if (value.isNull())
        setError(EntryNotFound,
                 translated(QT_TRANSLATE_NOOP("Credvault::PlainTextStore", "Entry not found")));
    else
        setError(NoError, QString());
    return value;
}

QByteArray PlainTextStore::readData(const QString &key)
{
    return read(dataKey(key)).toByteArray();
}

JobTypes::Mode PlainTextStore::readMode(const QString &key)
{
    return JobTypes::stringToMode(read(typeKey(key)).toString());
}

QString PlainTextStore::readKeyPairRecord(const QString &key) const
{
    return activeSettings->value(keyPairRecordKey(key)).toString();
}

void PlainTextStore::write(const QString &key, const QByteArray &data, JobTypes::Mode mode,
                           const std::optional<QString> &keyPairRecord)
{
    if (!checkStatusBeforeChange(writeAccessError, writeFormatError))
        return;

    const QVariant oldType = activeSettings->value(typeKey(key));
    const QVariant oldData = activeSettings->value(dataKey(key));
    const QVariant oldRecord = activeSettings->value(keyPairRecordKey(key));
    activeSettings->setValue(typeKey(key), QVariant(JobTypes::modeToString(mode)));
    activeSettings->setValue(dataKey(key), QVariant(data));
    if (keyPairRecord && !keyPairRecord->isEmpty())
        activeSettings->setValue(keyPairRecordKey(key), QVariant(*keyPairRecord));
    else if (keyPairRecord && oldRecord.isValid())
        removeValueOnly(keyPairRecordKey(key));
    activeSettings->sync();
    setErrorFromStatus(writeAccessError, writeFormatError);
    if (errorCode != NoError) {
        restoreValue(typeKey(key), oldType);
        restoreValue(dataKey(key), oldData);
        if (keyPairRecord)
            restoreValue(keyPairRecordKey(key), oldRecord);
    }
}

void PlainTextStore::writeKeyPairRecord(const QString &key, const QString &keyPairRecord)
{
    if (!checkStatusBeforeChange(writeAccessError, writeFormatError))
        return;

    const QVariant oldRecord = activeSettings->value(keyPairRecordKey(key));
    activeSettings->setValue(keyPairRecordKey(key), QVariant(keyPairRecord));
    activeSettings->sync();
    setErrorFromStatus(writeAccessError, writeFormatError);
    if (errorCode != NoError)
        restoreValue(keyPairRecordKey(key), oldRecord);
}

QList<PlainTextStore::StoredEntry> PlainTextStore::remove(const QStringList &keys, const QString &recordLeft)
{
    if (!checkStatusBeforeChange(removeAccessError, removeFormatError))
        return {};

    QList<StoredEntry> removed;
    removed.reserve(keys.size());
    for (const QString &key : keys) {
        StoredEntry entry {key, activeSettings->value(typeKey(key)), activeSettings->value(dataKey(key)),
                           activeSettings->value(keyPairRecordKey(key))};
        removeValueOnly(typeKey(key));
        removeValueOnly(dataKey(key));
        if (entry.keyPairRecord.isValid() && !recordLeft.isEmpty())
            activeSettings->setValue(keyPairRecordKey(key), QVariant(recordLeft));
        else if (entry.keyPairRecord.isValid())
            removeValueOnly(keyPairRecordKey(key));
        removed.append(std::move(entry));
    }
    activeSettings->sync();
    setErrorFromStatus(removeAccessError, removeFormatError);
    if (errorCode == NoError)
        return removed;
    // Last removed first: an entry's values may lie beneath another's key.
    for (auto entry = removed.crbegin(); entry != removed.crend(); ++entry) {
        restoreValue(typeKey(entry->key), entry->type);
        restoreValue(dataKey(entry->key), entry->data);
        if (entry->keyPairRecord.isValid())
            restoreValue(keyPairRecordKey(entry->key), entry->keyPairRecord);
    }
    return {};
}

void PlainTextStore::removeKeyPairRecords(const QList<StoredEntry> &entries)
{
    QList<std::pair<QString, QVariant>> removed;
    for (const StoredEntry &entry : entries) {
        const QString settingsKey = keyPairRecordKey(entry.key);
        const QVariant record = activeSettings->value(settingsKey);
        if (record.isValid())
            removed.append({settingsKey, record});
    }
    if (removed.isEmpty() || !checkStatusBeforeChange(removeAccessError, removeFormatError))
        return;
    for (const auto &[settingsKey, record] : std::as_const(removed))
        removeValueOnly(settingsKey);
    activeSettings->sync();
    setErrorFromStatus(removeAccessError, removeFormatError);
    if (errorCode == NoError)
        return;
    for (const auto &[settingsKey, record] : std::as_const(removed))
        restoreValue(settingsKey, record);
}

void PlainTextStore::restore(const QList<StoredEntry> &entries)
{
    if (!checkStatusBeforeChange(writeAccessError, writeFormatError))
        return;

    for (const StoredEntry &entry : entries) {
        restoreValue(typeKey(entry.key), entry.type);
        restoreValue(dataKey(entry.key), entry.data);
        if (entry.keyPairRecord.isValid())
            restoreValue(keyPairRecordKey(entry.key), entry.keyPairRecord);
    }
    activeSettings->sync();
    setErrorFromStatus(writeAccessError, writeFormatError);
    if (errorCode == NoError)
        return;
    for (auto entry = entries.crbegin(); entry != entries.crend(); ++entry) {
        removeValueOnly(typeKey(entry->key));
        removeValueOnly(dataKey(entry->key));
        if (entry->keyPairRecord.isValid())
            removeValueOnly(keyPairRecordKey(entry->key));
    }
}

void PlainTextStore::setError(Error error, const QString &message)
{
    errorCode = error;
    errorMessage = message;
}

void PlainTextStore::removeValueOnly(const QString &settingsKey)
{
    // QSettings::remove() takes everything beneath the key along with it: the
    // values of other entries whose keys continue this one ("k/data/x").
    activeSettings->beginGroup(settingsKey);
    const QStringList beneath = activeSettings->allKeys();
    QVariantList values;
    values.reserve(beneath.size());
    for (const QString &key : beneath)
        values.append(activeSettings->value(key));
    activeSettings->endGroup();

    activeSettings->remove(settingsKey);

    const QString prefix = settingsKey + QLatin1Char('/');
    for (qsizetype i = 0; i < beneath.size(); ++i)
        activeSettings->setValue(prefix + beneath.at(i), values.at(i));
}

void PlainTextStore::restoreValue(const QString &settingsKey, const QVariant &value)
{
    // QSettings keeps a change that it could not write in memory, to write it
    // with the next sync that succeeds: overwrite it with what was there.
    if (value.isValid())
        activeSettings->setValue(settingsKey, value);
    else
        removeValueOnly(settingsKey);
}

bool PlainTextStore::checkStatusBeforeChange(const char *accessErrorMessage, const char *formatErrorMessage)
{
    // QSettings parses the file's sections only as they are needed, and
    // would find a malformed one in the sync that writes the change: the
    // file would be rewritten although the change is reported as failed.
    // Parsing them all first finds it before anything is changed.
    activeSettings->childGroups();
    // A settings object in error would not store the change, so leave it
    // untouched and report its status rather than a success.
    if (activeSettings->status() == QSettings::NoError)
        return true;
    setErrorFromStatus(accessErrorMessage, formatErrorMessage);
    return false;
}

void PlainTextStore::setErrorFromStatus(const char *accessErrorMessage, const char *formatErrorMessage)
{
    switch (activeSettings->status()) {
    case QSettings::NoError:
        setError(NoError, QString());
        break;
    case QSettings::AccessError:
        setError(AccessError, translated(accessErrorMessage));
        break;
    case QSettings::FormatError:
        setError(OtherError, translated(formatErrorMessage));
        break;
    }
}

} // namespace Credvault
