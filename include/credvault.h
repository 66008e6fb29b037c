// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_H
#define CREDVAULT_H

#include "credvault_export.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

QT_BEGIN_NAMESPACE
class QSettings;
QT_END_NAMESPACE

namespace Credvault {

class JobExecutor;
class JobPrivate;

/// The result of a job, as returned by Job::error().
enum Error {
    NoError = 0, ///< The job succeeded.
    EntryNotFound = 1, ///< There is no entry for the service name and key.
    AccessError = 4, ///< The keystore or the settings could not be accessed.
    OtherError = 7, ///< Key generation, random numbers, encryption or the settings format failed.
};

/// Which keychain a job would prefer on macOS. Stored and returned only:
/// the Android implementation has one keystore and never consults it.
enum MacOSKeychainPreference {
    MacOSDataProtectionKeychain = 0,
    MacOSDefaultKeychain = 1,
};

/// True when secrets can be stored on this platform. With the Secret Service
/// backend: when the session bus has the Secret Service, running or startable.
CREDVAULT_EXPORT bool isAvailable();

/// Runs the keystore and cipher work of jobs on a thread of the library's own,
/// so that a job never blocks its thread for key generation. Off by default;
/// recommended for GUI applications. Nothing changes for callers but timing:
/// jobs still run one at a time in the order they were started, and finished()
/// is still emitted on the job's thread. Takes effect for the jobs whose turn
/// comes after the call.
CREDVAULT_EXPORT void setBackgroundExecution(bool enabled);
CREDVAULT_EXPORT bool backgroundExecution();

/**
 * An asynchronous operation on one entry, filed under a service name and a key.
 *
 * Create a ReadPasswordJob, WritePasswordJob or DeletePasswordJob (or a
 * ListPasswordsJob or DeleteAllPasswordsJob for all of a service's entries), set its
 * properties, connect to finished() and call start(). The job runs later, from
 * the event loop of the thread that owns it, one job of the process at a time,
 * in the order in which they were started. When finished() is emitted, error()
 * and errorString() give the outcome. With autoDelete() on (the default) the
 * job deletes itself once control is back in the event loop.
 */
class CREDVAULT_EXPORT Job : public QObject
{
    Q_OBJECT

public:
    ~Job() override;

    QString service() const;

    QString key() const;
    void setKey(const QString &key);

    /// The settings object that keeps the entry. When none is set (or the one
    /// set has been destroyed), the job uses one whose organisation name is
    /// the service name. The job never takes ownership. The Secret Service
    /// backend keeps entries in the desktop's keyring and does not use it.
    QSettings *settings() const;
    void setSettings(QSettings *settings);

    bool autoDelete() const;
    void setAutoDelete(bool autoDelete);

    bool insecureFallback() const;
    void setInsecureFallback(bool insecureFallback);

    MacOSKeychainPreference macOSKeychainPreference() const;
    void setMacOSKeychainPreference(MacOSKeychainPreference preference);

    Error error() const;
    void setError(Error error);

    QString errorString() const;
    void setErrorString(const QString &errorString);

    /// Schedules the job. Returns at once; the job runs from the event loop.
    void start();

    /// Runs the job now. Called by the job queue when the job's turn has
    /// come; applications call start() instead.
    void scheduledStart();

    /// Ends the current run: emits finished(), then schedules the job's
    /// deletion when autoDelete() is on. Called by the job implementations.
    void emitFinished();
    void emitFinishedWithError(Credvault::Error error, const QString &errorString);

Q_SIGNALS:
    /// Emitted once per run. Do not delete the job in a slot connected to it:
    /// use deleteLater() or leave autoDelete() on.
    void finished(Credvault::Job *);

protected:
    /// Takes ownership of @p d.
    explicit Job(JobPrivate *d, QObject *parent = nullptr);

    /// Keeps a job that was started again after its automatic deletion had
    /// been posted until the end of that run.
    bool event(QEvent *event) override;

    Q_INVOKABLE void doStart();

    const std::unique_ptr<JobPrivate> d;

private:
    friend class JobExecutor;
    Q_DISABLE_COPY(Job)
};

/// Fetches an entry's data.
class CREDVAULT_EXPORT ReadPasswordJob : public Job
{
    Q_OBJECT

public:
    explicit ReadPasswordJob(const QString &service, QObject *parent = nullptr);
    ~ReadPasswordJob() override;

    /// The data read, decoded as UTF-8.
    QString textData() const;
    /// The data read, as stored.
    QByteArray binaryData() const;
};

/// Stores an entry's data, replacing what was stored under the same key.
class CREDVAULT_EXPORT WritePasswordJob : public Job
{
    Q_OBJECT

public:
    explicit WritePasswordJob(const QString &service, QObject *parent = nullptr);
    ~WritePasswordJob() override;

    /// Stores @p text as UTF-8, to be read back as text.
    void setTextData(const QString &text);
    /// Stores @p data unchanged, to be read back as bytes.
    void setBinaryData(const QByteArray &data);
};

/// Removes an entry: its key pair and its stored data.
class CREDVAULT_EXPORT DeletePasswordJob : public Job
{
    Q_OBJECT

public:
    explicit DeletePasswordJob(const QString &service, QObject *parent = nullptr);
    ~DeletePasswordJob() override;
};

/**
 * Finds the keys of a service's entries.
 *
 * Without a settings object, every entry of the service's own settings is
 * the service's. A settings object set with setSettings() may hold the
 * entries of several services: there an entry is the service's when its key
 * pair exists in the keystore under the service's name. An entry is listed
 * when its data value is stored, whether or not its type value is, as a read
 * job would find it. The key() property is not used.
 *
 * With the Secret Service backend, the entries are the keyring items with the
 * service's "service" attribute and a "key" attribute; settings are not used.
 */
class CREDVAULT_EXPORT ListPasswordsJob : public Job
{
    Q_OBJECT

public:
    explicit ListPasswordsJob(const QString &service, QObject *parent = nullptr);
    ~ListPasswordsJob() override;

    /// The keys found, sorted; empty before the job has finished or after an error.
    QStringList keys() const;
};

/**
 * Removes every entry that a ListPasswordsJob of the same service and settings
 * would list, one after the other: each entry's key pair first, then its
 * values. Stops at the first entry that cannot be removed and reports its
 * error; the entries not reached by then are left as they were.
 */
class CREDVAULT_EXPORT DeleteAllPasswordsJob : public Job
{
    Q_OBJECT

public:
    explicit DeleteAllPasswordsJob(const QString &service, QObject *parent = nullptr);
    ~DeleteAllPasswordsJob() override;

    /// The keys of the entries removed, sorted; after an error, those removed
    /// before it.
    QStringList keys() const;
};

} // namespace Credvault

#endif // CREDVAULT_H
