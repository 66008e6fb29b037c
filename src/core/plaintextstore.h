// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_PLAINTEXTSTORE_H
#define CREDVAULT_PLAINTEXTSTORE_H

#include "credvault.h"
#include "jobprivate.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <memory>

QT_BEGIN_NAMESPACE
class QSettings;
QT_END_NAMESPACE

namespace Credvault {

class ProcessLock;

/// Files one entry's data and mode in a settings object, under the entry key
/// followed by "/data" and "/type". Made for one job run; after each
/// operation, error() and errorString() tell how it went.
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

    /// Takes a lock file beside the settings file for as long as the store
    /// lives, so that jobs of other processes on the same settings run one
    /// after the other. False, with AccessError, when another process held
    /// it for too long. Where no lock file can be made (a read-only
    /// directory, which no other process can write either), runs unlocked.
    bool lockAgainstOtherProcesses();

    /// False, with AccessError and a message, when the settings could not be
    /// read, so that a missing value does not mean the entry is missing.
    bool checkReadable();

    /// False, with AccessError and a message, when the settings cannot be
    /// changed, so that a run of removals can stop before its first step.
    bool checkRemovable();

    /// The keys of the entries whose data value is stored, sorted: an entry
    /// with only a type value left would read as missing, so it is not one.
    QStringList entryKeys() const;

    bool contains(const QString &key) const;
    QVariant read(const QString &settingsKey);
    QByteArray readData(const QString &key);
    JobPrivate::Mode readMode(const QString &key);
    void write(const QString &key, const QByteArray &data, JobPrivate::Mode mode);
    void remove(const QString &key);

    void setError(Error error, const QString &message);
    Error error() const { return errorCode; }
    QString errorString() const { return errorMessage; }

private:
    Q_DISABLE_COPY(PlainTextStore)

    bool checkStatusBeforeChange(const char *accessErrorMessage, const char *formatErrorMessage);
    void setErrorFromStatus(const char *accessErrorMessage, const char *formatErrorMessage);
    void removeValueOnly(const QString &settingsKey);

    std::unique_ptr<QSettings> ownedSettings;
    std::unique_ptr<ProcessLock> processLock;
    QSettings *activeSettings;
    QString errorMessage;
    Error errorCode = NoError;
};

} // namespace Credvault

#endif // CREDVAULT_PLAINTEXTSTORE_H
