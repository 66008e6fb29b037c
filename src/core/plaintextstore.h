// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_PLAINTEXTSTORE_H
#define CREDVAULT_PLAINTEXTSTORE_H

#include "credvault.h"
#include "jobtypes.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>

QT_BEGIN_NAMESPACE
class QSettings;
QT_END_NAMESPACE

namespace Credvault {

/// Files one entry's data and mode in a settings object, under the entry key
/// followed by "/data" and "/type", and the backend's record of how its key
/// pair was made, where it keeps one, under "/protection". Made for one job
/// run; after each operation, error() and errorString() tell how it went.
class CREDVAULT_EXPORT PlainTextStore
{
public:
    /// Uses @p settings when given, else a settings object of its own whose
    /// organisation name is @p service.
    PlainTextStore(const QString &service, QSettings *settings);
    ~PlainTextStore();

    /// Why an entry cannot be filed exactly as named, or a null string when it
    /// can. QSettings stores "k/", "/k" and "k//" under the same key as "k",
    /// while the keystore alias keeps the spelling; without a settings object,
    /// the service name is also a file name inside the settings directory.
    /// Checked before a store is made, so a refused name touches no file.
    static QString nameRefusal(const QString &service, const QSettings *settings, const QString &key);

    /// The file of the settings object that a store without a settings object
    /// of the caller's makes for @p service, as far as this process has seen
    /// it: each such store notes its file, so that this is quick. The next
    /// store's file differs only when QSettings::setPath() or
    /// QSettings::setDefaultFormat() has moved the settings meanwhile; compare
    /// with fileName().
    static QString settingsFileName(const QString &service);

    /// The file of the settings object in use; empty when it has none.
    QString fileName() const;

    /// Reads what other processes stored since the settings object last
    /// looked, once the job holds the settings' lock. A settings object of
    /// the store's own has read the file as it was made.
    void refresh();

    /// False, with AccessError and a message, when the settings could not be
    /// read, so that a missing value does not mean the entry is missing.
    bool checkReadable();

    /// False, with AccessError and a message, when the settings cannot be
    /// changed as far as can be known beforehand (the file's and its
    /// directory's permissions, a read-only file system), so that a removal
    /// can stop before it removes a key pair.
    bool checkRemovable();

    /// The keys of the entries whose data value is stored, sorted: an entry
    /// with only a type value left would read as missing, so it is not one.
    QStringList entryKeys() const;

    bool contains(const QString &key) const;
    QVariant read(const QString &settingsKey);
    QByteArray readData(const QString &key);
    JobTypes::Mode readMode(const QString &key);
    /// The record of the entry's key pair; a null string when there is none.
    QString readKeyPairRecord(const QString &key) const;
    /// Stores the entry's values, and @p keyPairRecord, unless it is
    /// std::nullopt, as its key pair record (an empty one removes it), in one
    /// sync. When they cannot be written, the settings object is given back
    /// the values it had, so that neither a later read nor a later sync of
    /// this process sees the failed change.
    void write(const QString &key, const QByteArray &data, JobTypes::Mode mode,
               const std::optional<QString> &keyPairRecord = std::nullopt);
    /// Stores the record of the entry's key pair alone; put back as write()
    /// does when it cannot be written.
    void writeKeyPairRecord(const QString &key, const QString &keyPairRecord);
    /// An entry's values as they were stored, to be put back with restore().
    struct StoredEntry
    {
        QString key;
        QVariant type;
        QVariant data;
        QVariant keyPairRecord;
    };
    /// Removes the values of the entries of @p keys, their key pair records
    /// included, and nothing beneath them, in one sync; put back as write()
    /// does when that cannot be written. Where an entry has a key pair record,
    /// @p recordLeft takes its place, unless it is empty. Returns what it
    /// removed: nothing when it failed.
    QList<StoredEntry> remove(const QStringList &keys, const QString &recordLeft = QString());
    void remove(const QString &key) { remove(QStringList {key}); }
    /// Removes the key pair records of @p entries, where they have one, in one
    /// sync; put back as write() does when that cannot be written.
    void removeKeyPairRecords(const QList<StoredEntry> &entries);
    /// Stores @p entries again as they were, in one sync; put back as write()
    /// does when that cannot be written.
    void restore(const QList<StoredEntry> &entries);

    void setError(Error error, const QString &message);
    Error error() const { return errorCode; }
    QString errorString() const { return errorMessage; }

private:
    Q_DISABLE_COPY(PlainTextStore)

    bool checkStatusBeforeChange(const char *accessErrorMessage, const char *formatErrorMessage);
    void setErrorFromStatus(const char *accessErrorMessage, const char *formatErrorMessage);
    void removeValueOnly(const QString &settingsKey);
    void restoreValue(const QString &settingsKey, const QVariant &value);

    std::unique_ptr<QSettings> ownedSettings;
    QSettings *activeSettings;
    QString errorMessage;
    Error errorCode = NoError;
};

} // namespace Credvault

#endif // CREDVAULT_PLAINTEXTSTORE_H
