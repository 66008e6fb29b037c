// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_H
#define CREDVAULT_H

#include "credvault_export.h"

#include <QLocale>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

QT_BEGIN_NAMESPACE
class QSettings;
QT_END_NAMESPACE

/// Asynchronous jobs that store, fetch, list and remove secrets: text or bytes
/// filed under a service name and a key.
namespace Credvault {
Q_NAMESPACE_EXPORT(CREDVAULT_EXPORT)

class JobExecutor;
class JobPrivate;

/**
 * The result of a job, as returned by Job::error(). Registered with the
 * meta-object system: `qDebug() << job->error()` prints its name, and
 * QMetaEnum::fromType<Credvault::Error>() gives the names (the codes of the
 * QML module's rejections).
 *
 * What AccessError and OtherError mean depends on the backend:
 *
 * - AccessError, the store could not be reached or accessed:
 *   - Android Keystore: the Keystore could not be opened; the entry's key
 *     pair is missing (after a reinstall or a restore); the settings file
 *     could not be read or written; another process kept the settings locked
 *     for two minutes; the settings' lock file is not a regular file; for an
 *     entry that needs authentication for every use, no biometric is
 *     enrolled, the device has no biometric sensor (or none usable now) or no
 *     credential, or its sensor needs a security update.
 *   - Secret Service: no session bus, or no Secret Service on it (no keyring
 *     daemon running or startable); the keyring is locked and the unlock
 *     prompt was dismissed or could not be shown; the bus closed the
 *     connection; the keyring has no default collection; any other refusal of
 *     the service or the bus.
 *   - Windows Credential Manager: the logon session has no credential store
 *     (ERROR_NO_SUCH_LOGON_SESSION); another process kept the credentials'
 *     lock for two minutes; the lock file is not a regular file.
 * - OtherError, the work itself failed:
 *   - Android Keystore: key generation, the random source, encryption or
 *     decryption failed (a damaged or altered record among them); the
 *     settings file has a format error; a key or service name that the
 *     settings cannot store as spelled; a write whose key protection differs
 *     from the entry's.
 *   - Secret Service: the job's thread runs no GLib event dispatcher; a NUL
 *     character in the service name or key; a secret of more than 16 MiB; the
 *     service answered against the protocol.
 *   - Windows Credential Manager: any other failure of a Credential Manager
 *     call, with the system's message; a NUL character or a lone surrogate in
 *     the service name or key, or names too long for a target name; a secret
 *     of more than 1 MiB; another program's credential under the entry's
 *     target name (a write or delete leaves it as it is); a value in parts
 *     that is damaged.
 *
 * errorString() says which it was, in words.
 *
 * The numbers have gaps (0, 1, 4, 7, 8, 9, 10): they are the values of the
 * keychain API that this library follows, kept stable so that codes stored or
 * compared by applications keep their meaning, and they are never renumbered.
 * New codes are added after the last one.
 */
enum Error {
    NoError = 0, ///< The job succeeded.
    EntryNotFound = 1, ///< There is no entry for the service name and key.
    AccessError = 4, ///< The store could not be reached or accessed: on Android the keystore or the
                     ///< settings, with the Secret Service the bus, the service or a locked keyring
                     ///< (see above).
    OtherError = 7, ///< The work itself failed: on Android key generation, random numbers,
                    ///< encryption or the settings format; with the Secret Service a name or secret
                    ///< it cannot store, or a protocol fault (see above).
    UserAuthenticationRequired = 8, ///< Only for entries made with RequireUnlockedDevice or
                                    ///< RequireUserAuthentication: the keystore refused the key, as the
                                    ///< device is locked or the user authenticated too long ago, or the
                                    ///< prompt of an entry for every use locked out after too many
                                    ///< attempts. Let the user unlock or confirm the credential (or wait),
                                    ///< then start the job again.
    KeyPermanentlyInvalidated = 9, ///< Only for entries made with RequireUserAuthentication: the secure
                                   ///< lock screen was removed or reset, and the key can never be used
                                   ///< again. The read leaves the entry as it is; store the secret
                                   ///< again, which replaces the key pair, or delete the entry (which
                                   ///< succeeds).
    Cancelled = 10, ///< Only for entries that need authentication for every use: the user
                    ///< dismissed the authentication prompt (its cancel or negative button), or
                    ///< the application cancelled the job. Nothing was read or changed; an
                    ///< application may stay quiet about it.
};
Q_ENUM_NS(Error)

/// The conditions under which the device's keystore lets an entry's private key
/// be used, set with WritePasswordJob::setKeyProtection(). They are fixed when
/// the entry's key pair is made, by the first write of the entry; on Android
/// they need API level 28. What the keystore does not tell about a key pair
/// (an unlocked device; StrongBox before API level 31) is recorded beside the
/// entry's values. The Secret Service backend does not use them.
enum KeyProtectionFlag {
    NoKeyProtection = 0, ///< No conditions: the key pair is made as it always was.
    PreferStrongBox = 0x1, ///< Make the key pair in a StrongBox chip where the device has one, else
                           ///< as without this flag. Generation takes seconds there: turn
                           ///< setBackgroundExecution() on.
    RequireUnlockedDevice = 0x2, ///< Reads fail with UserAuthenticationRequired while the device is locked.
    RequireUserAuthentication = 0x4, ///< Reads fail with UserAuthenticationRequired unless the user
                                     ///< unlocked the device or confirmed the credential within the
                                     ///< last WritePasswordJob::userAuthenticationValidity() seconds.
                                     ///< With a validity of 0, every read shows the system's
                                     ///< authentication prompt itself (see ReadPasswordJob).
                                     ///< Needs a secure lock screen; removing it makes the entry
                                     ///< KeyPermanentlyInvalidated.
};
/// A combination of KeyProtectionFlag values, as WritePasswordJob::setKeyProtection()
/// takes it: `Credvault::RequireUnlockedDevice | Credvault::PreferStrongBox`.
Q_DECLARE_FLAGS(KeyProtection, KeyProtectionFlag)
Q_FLAG_NS(KeyProtection)

/// How the user may authenticate for an entry whose key needs authentication
/// for every use (RequireUserAuthentication with a
/// WritePasswordJob::userAuthenticationValidity() of 0), as
/// WritePasswordJob::setUserAuthenticators() sets it. Fixed when the entry's
/// key pair is made, as the key protection is.
enum UserAuthenticators {
    StrongBiometric = 0x1, ///< A strong (class 3) biometric only, such as a fingerprint. The default;
                           ///< the only choice on Android 9 and 10 (API levels 28 and 29).
    StrongBiometricOrDeviceCredential = 0x3, ///< A strong biometric or the device credential (PIN,
                                             ///< pattern or password). Needs API level 30: on 28 and
                                             ///< 29 a write asking for it fails with OtherError.
};
Q_ENUM_NS(UserAuthenticators)

/// Where the key pair of an entry lives, as WritePasswordJob::keySecurityLevel()
/// reports it.
enum KeySecurityLevel {
    UnknownSecurityLevel = 0, ///< Not known: no protection asked, the write failed, or the
                              ///< keystore cannot tell.
    SoftwareKey = 1, ///< In the keystore's software, without secure hardware.
    TrustedEnvironmentKey = 2, ///< In the device's trusted execution environment.
    StrongBoxKey = 3, ///< In a StrongBox security chip.
};
Q_ENUM_NS(KeySecurityLevel)

/// Which keychain a job would prefer on macOS. Stored and returned only:
/// the Android implementation has one keystore and never consults it.
enum MacOSKeychainPreference {
    MacOSDataProtectionKeychain = 0, ///< The data protection keychain.
    MacOSDefaultKeychain = 1, ///< The user's default keychain (the default of a job).
};
Q_ENUM_NS(MacOSKeychainPreference)

/// True when secrets can be stored on this platform. With the Secret Service
/// backend: when the session bus has the Secret Service, running or startable.
/// With the Windows Credential Manager: unless the logon session has no
/// credential store. On Android, and on the host platform, always true.
///
/// Call it from any thread. With the Secret Service backend it **blocks the
/// calling thread on a D-Bus round trip**: it connects to the session bus on
/// its first call, asks whether the Secret Service has an owner and, when it
/// has none, whether the bus can start it, each time waiting for the
/// bus's answer for up to 5 seconds. Call it once, at start-up or before a settings
/// page is shown, not on every frame; it is false when there is no session
/// bus. On the host platform its first call starts the JVM: call it before a
/// QML engine loads the module Credvault.
/// @return whether jobs can store secrets.
CREDVAULT_EXPORT bool isAvailable();

/// Runs the keystore and cipher work of jobs on a thread of the library's own,
/// so that a job never blocks its thread for key generation. Off by default;
/// recommended for GUI applications. Nothing changes for callers but timing:
/// jobs still run one at a time in the order they were started, and finished()
/// is still emitted on the job's thread. Takes effect for the jobs whose turn
/// comes after the call. Call it from any thread; it cannot fail.
/// @param enabled true to run the work on the library's thread, false to run
///        it on the job's thread.
CREDVAULT_EXPORT void setBackgroundExecution(bool enabled);
/// Whether the work of jobs runs on the library's own thread, as set with
/// setBackgroundExecution(). Call it from any thread.
/// @return true when background execution is on.
CREDVAULT_EXPORT bool backgroundExecution();

/// Installs the library's own translation of its messages (errorString(), the
/// QML module's rejections) for the language of @p locale in the application,
/// from the catalogues built into the library: German and French. It replaces
/// the catalogue that an earlier call installed; for a language without a
/// catalogue, English among them, it installs none, and the messages are
/// English. Call it on the application's thread, after the QCoreApplication is
/// made and before the jobs whose messages should be translated finish: a job's
/// message is translated when the job finishes. The catalogue lives until the
/// next call or the application's end.
///
/// @code
/// QGuiApplication app(argc, argv);
/// Credvault::installTranslations(); // the user's language, where the library has it
/// @endcode
///
/// Without a call the library installs nothing: an application may load the
/// installed catalogues itself (`Credvault_TRANSLATIONS_DIR` of the package).
/// @param locale the locale whose language to translate into; the user's by default.
/// @return true when a catalogue for the language was installed, false when
///         the library has none for it or there is no QCoreApplication.
CREDVAULT_EXPORT bool installTranslations(const QLocale &locale = QLocale());

/**
 * An asynchronous operation on one entry, filed under a service name and a key.
 *
 * @code
 * auto *job = new Credvault::ReadPasswordJob(QStringLiteral("org.example.app"), this);
 * job->setKey(QStringLiteral("api-token"));
 * connect(job, &Credvault::Job::finished, this, [](Credvault::Job *job) {
 *     if (job->error() != Credvault::NoError)
 *         qWarning() << job->error() << job->errorString(); // Credvault::EntryNotFound "Entry not found"
 * });
 * job->start(); // returns at once; the job deletes itself after finished()
 * @endcode
 *
 * Create a ReadPasswordJob, WritePasswordJob, DeletePasswordJob or
 * ContainsPasswordJob (or a
 * ListPasswordsJob or DeleteAllPasswordsJob for all of a service's entries), set its
 * properties, connect to finished() and call start(). The job runs later, from
 * the event loop of the thread that owns it, one job of the process at a time,
 * in the order in which they were started. When finished() is emitted, error()
 * and errorString() give the outcome. With autoDelete() on (the default) the
 * job deletes itself once control is back in the event loop.
 *
 * Create, set up, start and delete a job on the thread that owns it, which
 * must run an event loop; the properties are read when the job's turn comes,
 * not when start() is called. Jobs that belong to different threads are not
 * supported.
 */
class CREDVAULT_EXPORT Job : public QObject
{
    Q_OBJECT

public:
    /// Deletes the job. A job deleted while it waits in the queue, or while
    /// it waits for another process's settings lock, never runs; one deleted
    /// while its work runs on the library's thread stores nothing more (a
    /// store that has begun is finished) and emits nothing, and the next job
    /// starts once that work has returned.
    ~Job() override;

    /// The service name given to the constructor: the name under which the
    /// job's entries are filed, and, without a settings object, the
    /// organisation name of the settings that keep them.
    /// @return the service name.
    QString service() const;

    /// The key of the entry within the service. Empty until setKey() is called.
    /// @return the key.
    QString key() const;
    /// Sets the key of the entry that the job reads, writes or deletes. A job
    /// whose service name and key are both empty finishes with EntryNotFound.
    /// On Android, keys that the settings cannot store as spelled (beginning or
    /// ending with "/", or containing "//") make the job fail with OtherError
    /// when it runs.
    /// @param key the entry's key within the service.
    void setKey(const QString &key);

    /// The settings object that keeps the entry. When none is set (or the one
    /// set has been destroyed), the job uses one whose organisation name is
    /// the service name. The job never takes ownership. The Secret Service
    /// and Windows Credential Manager backends keep entries in the desktop's
    /// keyring or the user's credentials and do not use it.
    /// @return the settings object set with setSettings(), or null.
    QSettings *settings() const;
    /// Sets the settings object that keeps the entry. The job uses it on its
    /// own thread only, and never takes ownership.
    /// @param settings the settings object, or null for the service's own.
    void setSettings(QSettings *settings);

    /// Whether the job deletes itself (with deleteLater()) after emitting
    /// finished(). On by default.
    /// @return true when the job deletes itself.
    bool autoDelete() const;
    /// Sets whether the job deletes itself after emitting finished(). Turn it
    /// off to keep the job after it has finished. A job started again before
    /// its automatic deletion (a retry from a slot of finished()) lives until
    /// that run has finished too.
    /// @param autoDelete true to delete the job after each run.
    void setAutoDelete(bool autoDelete);

    /// A preference kept for applications written for other keychain
    /// libraries: stored and returned, never consulted.
    /// @return the value set with setInsecureFallback(), false by default.
    bool insecureFallback() const;
    /// Stores a preference that the library never consults.
    /// @param insecureFallback the value that insecureFallback() returns.
    void setInsecureFallback(bool insecureFallback);

    /// The keychain the job would prefer on macOS: stored and returned only.
    /// @return the value set with setMacOSKeychainPreference(),
    ///         MacOSDefaultKeychain by default.
    MacOSKeychainPreference macOSKeychainPreference() const;
    /// Stores a preference that the library never consults.
    /// @param preference the value that macOSKeychainPreference() returns.
    void setMacOSKeychainPreference(MacOSKeychainPreference preference);

    /// The outcome of the job's last run, valid once finished() has been
    /// emitted. A run that succeeds reports NoError, whatever an earlier run
    /// reported.
    /// @return the error code, NoError on success.
    Error error() const;
    /// Sets the error code without finishing the job. For job implementations;
    /// applications read error() instead.
    /// @param error the code that error() returns.
    void setError(Error error);

    /// The translated message that goes with error(): empty on success.
    /// @return the message of the last run's error.
    QString errorString() const;
    /// Sets the message without finishing the job. For job implementations;
    /// applications read errorString() instead.
    /// @param errorString the message that errorString() returns.
    void setErrorString(const QString &errorString);

    /// Schedules the job. Returns at once; the job runs from the event loop.
    /// Call it on the job's thread. Errors are never reported here: each run
    /// ends in exactly one finished(), which carries them. A job started
    /// after the application's event loop has quit never runs.
    void start();

    /// Stops the job's run and finishes it with Cancelled: a job waiting in
    /// the queue or for another process's settings lock never runs; a
    /// pending authentication or unlock prompt is dismissed; work under way
    /// stores nothing more. Then, from the event loop and never from within
    /// cancel(), finished() is emitted once, with Cancelled and a translated
    /// errorString(), and with autoDelete() on the job deletes itself as
    /// after any run. Nothing of the stopped run happens afterwards: start()
    /// may be called again, for a new run with fresh results. Results of an
    /// earlier run (the data of a read, the keys of a list) stay as they
    /// were, as after a failure.
    ///
    /// Cancelled means that nothing changed. A change that has begun when
    /// cancel() is called (on Android, a delete whose values have gone; with
    /// the Secret Service, a change the provider has been asked to make; on
    /// Windows, a write or delete under way on the library's thread) is made
    /// whole, and the job then reports its outcome, NoError or its error, as
    /// an uncancelled run would: finished() comes once that change is over,
    /// and the next job starts after it, with the prompts that the Secret
    /// Service asks for on the way. Only a Secret Service run whose first
    /// change waits for the user's confirmation, not yet shown, is cancelled
    /// there: its prompt is dismissed unseen.
    ///
    /// A job that has no run under way (not started, or its finished() is
    /// being or has been emitted) is left as it is: nothing happens. A job
    /// started several times before its turn has each of those runs stopped,
    /// with one finished(). Call it on the job's thread.
    void cancel();

Q_SIGNALS:
    /// Emitted once per run. Do not delete the job in a slot connected to it:
    /// use deleteLater() or leave autoDelete() on.
    /// Emitted on the job's thread, also with background execution on; slots
    /// connected before start() run before the next job starts.
    /// @param job this job, to be cast to its class to read the result.
    void finished(Credvault::Job *job);

protected:
    /// Takes ownership of @p d.
    /// @param d the job's private record, made by the backend.
    /// @param parent the job's parent object.
    explicit Job(JobPrivate *d, QObject *parent = nullptr);

    /// Keeps a job that was started again after its automatic deletion had
    /// been posted until the end of that run.
    /// @param event the event to handle
    /// @return true when the event was handled
    bool event(QEvent *event) override;

    /// Hands the job to the job queue; start() calls it from the event loop.
    Q_INVOKABLE void doStart();

    /// Ends the current run: emits finished(), then schedules the job's
    /// deletion when autoDelete() is on and the job has not been started
    /// again meanwhile. Called by the job implementations.
    void emitFinished();
    /// Sets error() and errorString(), then ends the current run as
    /// emitFinished() does. Called by the job implementations.
    /// @param error the run's error code.
    /// @param errorString the run's translated message.
    void emitFinishedWithError(Credvault::Error error, const QString &errorString);

    /// The job's private record, which the backend's job implementation is.
    const std::unique_ptr<JobPrivate> d;

private:
    friend class JobPrivate;

    /// Runs the job now. Called by the job queue when the job's turn has come.
    void scheduledStart();

    Q_DISABLE_COPY(Job)
};

/**
 * Fetches an entry's data.
 *
 * @code
 * auto *job = new Credvault::ReadPasswordJob(QStringLiteral("org.example.app"), this);
 * job->setKey(QStringLiteral("api-token"));
 * connect(job, &Credvault::Job::finished, this, [this, job] {
 *     if (job->error() == Credvault::NoError)
 *         useToken(job->textData()); // or job->binaryData()
 *     else if (job->error() == Credvault::EntryNotFound)
 *         askForToken();
 * });
 * job->start();
 * @endcode
 *
 * Fails with EntryNotFound when the entry is not there, with AccessError when
 * the keystore, the keyring or the settings cannot be read (on Android also
 * when the entry's key pair is gone), and with OtherError when the data cannot
 * be decrypted. A failed read leaves the data of an earlier run as it was.
 *
 * A read of an entry whose key needs authentication for every use (written
 * with RequireUserAuthentication and a validity of 0) shows the system's
 * biometric prompt, with the texts set with setPromptTitle() and its siblings,
 * and decrypts only with the cipher that the prompt's success unlocked. The
 * job's thread goes on running its event loop meanwhile, and the job stays
 * the running one: the next job starts once it has finished. Deleting the job
 * while the prompt shows dismisses the prompt and changes nothing. How the
 * prompt ends, and what the job then reports:
 *
 * | The prompt                                          | error()                    |
 * |-----------------------------------------------------|----------------------------|
 * | succeeds, after any number of failed attempts       | NoError                    |
 * | cancelled, its negative button, or the system's dismissal | Cancelled            |
 * | too many attempts, for a while or until the device is unlocked with its credential |
 * UserAuthenticationRequired | | no biometric enrolled, no sensor (or one not usable now), no device
 * credential, a security update needed | AccessError | | any other error of the prompt, or a prompt that
 * cannot be shown | OtherError     | | not shown: a biometric was enrolled or the last one removed, or the
 * lock screen removed | KeyPermanentlyInvalidated |
 *
 * Entries of every other kind never show a prompt.
 */
class CREDVAULT_EXPORT ReadPasswordJob : public Job
{
    Q_OBJECT

public:
    /// Makes a job that reads an entry of @p service; set its key with setKey().
    /// @param service the service name under which the entry is filed.
    /// @param parent the job's parent object.
    explicit ReadPasswordJob(const QString &service, QObject *parent = nullptr);
    /// Deletes the job, as Job::~Job() does.
    ~ReadPasswordJob() override;

    /// The data read, decoded as UTF-8.
    /// @return the entry's data as text; empty before the job has finished.
    QString textData() const;
    /// The data read, as stored.
    /// @return the entry's data as bytes; empty before the job has finished.
    QByteArray binaryData() const;

    /// The title of the authentication prompt.
    /// @return the title set with setPromptTitle(); empty by default.
    QString promptTitle() const;
    /// Sets the title of the system's authentication prompt that a read of an
    /// entry needing authentication for every use shows. Reads of other
    /// entries show no prompt and do not use it. Empty: the library's
    /// translated "Authentication required".
    /// @param title the prompt's title.
    void setPromptTitle(const QString &title);
    /// The subtitle of the authentication prompt.
    /// @return the subtitle set with setPromptSubtitle(); empty by default.
    QString promptSubtitle() const;
    /// Sets the prompt's subtitle, shown below its title; empty for none.
    /// @param subtitle the prompt's subtitle.
    void setPromptSubtitle(const QString &subtitle);
    /// The description of the authentication prompt.
    /// @return the description set with setPromptDescription(); empty by default.
    QString promptDescription() const;
    /// Sets the prompt's description, what the authentication is for; empty
    /// for none.
    /// @param description the prompt's description.
    void setPromptDescription(const QString &description);
    /// The text of the prompt's cancel button.
    /// @return the text set with setPromptCancelText(); empty by default.
    QString promptCancelText() const;
    /// Sets the text of the prompt's cancel (negative) button. Empty: the
    /// library's translated "Cancel". A prompt that offers the device
    /// credential has no such button: Android shows its own way back.
    /// @param cancelText the button's text.
    void setPromptCancelText(const QString &cancelText);
};

/**
 * Tells whether an entry exists, without decrypting it, showing a prompt or
 * asking the store for its secret: whether to offer "Sign in with
 * fingerprint", say.
 *
 * @code
 * auto *job = new Credvault::ContainsPasswordJob(QStringLiteral("org.example.app"), this);
 * job->setKey(QStringLiteral("api-token"));
 * connect(job, &Credvault::Job::finished, this, [this, job] {
 *     if (job->error() == Credvault::NoError)
 *         showFingerprintSignIn(job->contains());
 * });
 * job->start();
 * @endcode
 *
 * A missing entry is no error: contains() is false. The job checks the names
 * as a read does and fails as a read would before it decrypts: with
 * AccessError when the settings cannot be read, or, on Android, when the
 * entry's data is there and its key pair is gone (a read could never decrypt
 * it), and with OtherError for a name that the settings cannot store.
 */
class CREDVAULT_EXPORT ContainsPasswordJob : public Job
{
    Q_OBJECT

public:
    /// Makes a job that looks for an entry of @p service; set its key with setKey().
    /// @param service the service name under which the entry is filed.
    /// @param parent the job's parent object.
    explicit ContainsPasswordJob(const QString &service, QObject *parent = nullptr);
    /// Deletes the job, as Job::~Job() does.
    ~ContainsPasswordJob() override;

    /// Whether the entry exists, once the job has finished without error.
    /// @return true when the entry is there; false before the job has
    ///         finished, after an error, and when there is no such entry.
    bool contains() const;
};

/**
 * Stores an entry's data, replacing what was stored under the same key.
 *
 * @code
 * auto *job = new Credvault::WritePasswordJob(QStringLiteral("org.example.app"), this);
 * job->setKey(QStringLiteral("api-token"));
 * job->setTextData(token); // or setBinaryData(bytes)
 * connect(job, &Credvault::Job::finished, this, [job] {
 *     if (job->error() != Credvault::NoError)
 *         qWarning() << "Could not store the token:" << job->errorString();
 * });
 * job->start();
 * @endcode
 *
 * Fails with AccessError when the keystore, the keyring or the settings
 * cannot be written, and with OtherError when key generation or encryption
 * fails or the key or service name cannot be stored as spelled. A failed
 * write leaves the stored entry as it was.
 */
class CREDVAULT_EXPORT WritePasswordJob : public Job
{
    Q_OBJECT

public:
    /// Makes a job that writes an entry of @p service; set its key with
    /// setKey() and its data with setTextData() or setBinaryData().
    /// @param service the service name under which the entry is filed.
    /// @param parent the job's parent object.
    explicit WritePasswordJob(const QString &service, QObject *parent = nullptr);
    /// Deletes the job, as Job::~Job() does.
    ~WritePasswordJob() override;

    /// Stores @p text as UTF-8, to be read back as text.
    /// @param text the secret; replaces data set before.
    void setTextData(const QString &text);
    /// Stores @p data unchanged, to be read back as bytes.
    /// @param data the secret; replaces data set before.
    void setBinaryData(const QByteArray &data);

    /// The conditions asked for the entry's key pair.
    /// @return the flags set with setKeyProtection(), NoKeyProtection by default.
    KeyProtection keyProtection() const;
    /// Asks for conditions under which the entry's key may be used. They take
    /// effect when the write makes the entry's key pair. An entry that already
    /// has one keeps its protection: when the protection asked for differs from
    /// it (user authentication and its validity, an unlocked device, StrongBox),
    /// the job fails with OtherError and changes nothing; delete the entry
    /// first. Entries stored without a record of their key pair, by writes
    /// without options or by earlier versions, count as made without an
    /// unlocked device and outside StrongBox. With NoKeyProtection the write
    /// uses the entry's key pair as it is, and the entry keeps its protection.
    ///
    /// Either way, a key pair that cannot serve the stored value is replaced
    /// with one made with this job's protection: one that the keystore
    /// invalidated for good (see KeyPermanentlyInvalidated), or one that no
    /// stored value uses, as a write that failed or was deleted after making
    /// its key pair leaves behind. The new key pair's generation replaces an
    /// invalidated one: a write that cannot make it leaves the entry as it was.
    /// @param protection the conditions; flags of KeyProtectionFlag.
    void setKeyProtection(KeyProtection protection);

    /// How long a user authentication allows the key's use, for
    /// RequireUserAuthentication.
    /// @return the seconds set with setUserAuthenticationValidity(), 30 by default.
    int userAuthenticationValidity() const;
    /// Sets how long, in seconds, the entry's key may be used after the user
    /// unlocked the device or confirmed the credential. 0 means every use, as
    /// in Android's own API: each read shows the system's authentication
    /// prompt, and only that prompt's success lets the key decrypt, once
    /// (needs API level 28; see setUserAuthenticators()). Negative values are
    /// taken as 1, as they always were.
    /// @param seconds the length of the authentication window, or 0 for every use.
    void setUserAuthenticationValidity(int seconds);

    /// How the user may authenticate for an entry that needs authentication
    /// for every use.
    /// @return the value set with setUserAuthenticators(), StrongBiometric by default.
    UserAuthenticators userAuthenticators() const;
    /// Sets how the user may authenticate for the entry, when its key
    /// protection has RequireUserAuthentication and its validity is 0; not
    /// used otherwise. A write with an existing key pair made with other
    /// authenticators fails with OtherError, as for another key protection.
    /// @param authenticators the authenticators the entry's key accepts.
    void setUserAuthenticators(UserAuthenticators authenticators);

    /// Where the entry's key pair lives, once the job has finished.
    /// @return the level found by the last successful run that asked for a
    ///         protection; UnknownSecurityLevel otherwise.
    KeySecurityLevel keySecurityLevel() const;
};

/**
 * Removes an entry: its key pair and its stored data.
 *
 * @code
 * auto *job = new Credvault::DeletePasswordJob(QStringLiteral("org.example.app"), this);
 * job->setKey(QStringLiteral("api-token"));
 * connect(job, &Credvault::Job::finished, this, [job] {
 *     if (job->error() != Credvault::NoError) // a missing entry is no error
 *         qWarning() << "Could not remove the token:" << job->errorString();
 * });
 * job->start();
 * @endcode
 *
 * Deleting an entry that does not exist succeeds. Fails with AccessError when
 * the keystore, the keyring or the settings cannot be written; the entry is
 * then left as it was.
 */
class CREDVAULT_EXPORT DeletePasswordJob : public Job
{
    Q_OBJECT

public:
    /// Makes a job that removes an entry of @p service; set its key with setKey().
    /// @param service the service name under which the entry is filed.
    /// @param parent the job's parent object.
    explicit DeletePasswordJob(const QString &service, QObject *parent = nullptr);
    /// Deletes the job, as Job::~Job() does.
    ~DeletePasswordJob() override;
};

/**
 * Finds the keys of a service's entries.
 *
 * @code
 * auto *job = new Credvault::ListPasswordsJob(QStringLiteral("org.example.app"), this);
 * connect(job, &Credvault::Job::finished, this, [this, job] {
 *     if (job->error() == Credvault::NoError)
 *         showAccounts(job->keys()); // sorted; empty when there are none
 * });
 * job->start();
 * @endcode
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
 *
 * An empty list is a success. Fails with AccessError when the keystore, the
 * keyring or the settings cannot be read.
 */
class CREDVAULT_EXPORT ListPasswordsJob : public Job
{
    Q_OBJECT

public:
    /// Makes a job that lists the entries of @p service.
    /// @param service the service name whose entries are listed.
    /// @param parent the job's parent object.
    explicit ListPasswordsJob(const QString &service, QObject *parent = nullptr);
    /// Deletes the job, as Job::~Job() does.
    ~ListPasswordsJob() override;

    /// The keys found, sorted; empty before the job has finished or after an error.
    /// @return the keys of the service's entries.
    QStringList keys() const;
};

/**
 * Removes every entry of a service, as on signing out.
 *
 * @code
 * auto *job = new Credvault::DeleteAllPasswordsJob(QStringLiteral("org.example.app"), this);
 * connect(job, &Credvault::Job::finished, this, [job] {
 *     if (job->error() != Credvault::NoError)
 *         qWarning() << "Removed only" << job->keys() << "then:" << job->errorString();
 * });
 * job->start();
 * @endcode
 *
 * Removes every entry that a ListPasswordsJob of the same service and settings
 * would list, one after the other: each entry's key pair first, then its
 * values. Stops at the first entry that cannot be removed and reports its
 * error; the entries not reached by then are left as they were.
 */
class CREDVAULT_EXPORT DeleteAllPasswordsJob : public Job
{
    Q_OBJECT

public:
    /// Makes a job that removes every entry of @p service.
    /// @param service the service name whose entries are removed.
    /// @param parent the job's parent object.
    explicit DeleteAllPasswordsJob(const QString &service, QObject *parent = nullptr);
    /// Deletes the job, as Job::~Job() does.
    ~DeleteAllPasswordsJob() override;

    /// The keys of the entries removed, sorted; after an error, those removed
    /// before it.
    /// @return the keys of the entries removed.
    QStringList keys() const;
};

} // namespace Credvault

Q_DECLARE_OPERATORS_FOR_FLAGS(Credvault::KeyProtection)

#endif // CREDVAULT_H
