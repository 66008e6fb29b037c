// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_SECRETSTORE_H
#define CREDVAULT_SECRETSTORE_H

#include <credvault.h>

#include <QHash>
#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

QT_BEGIN_NAMESPACE
class QJSEngine;
class QQmlEngine;
QT_END_NAMESPACE

namespace Credvault {

/**
 * The C++ side of the QML type SecretStore of the module Credvault: the page
 * @ref qml_secretstore documents it as QML sees it.
 *
 * Each method starts one job, on the engine's thread, and returns a Promise.
 * A rejection gives an Error whose code is the name of the job's
 * Credvault::Error ("EntryNotFound", ...) and whose message is the job's
 * message. The entries are those of a job given no settings object: on
 * Android in the service's own settings, with the Secret Service in the
 * keyring.
 *
 * The service name, the key and the text must be strings (empty ones are
 * valid); binary data an ArrayBuffer, a typed array or a DataView, of which
 * exactly the bytes it views are stored. Any other argument, a missing one
 * included, starts no job: the promise is rejected with a TypeError whose code
 * is "InvalidArgument". A method never throws.
 *
 * Each promise that a method returns has a function property `cancel`, which
 * cancels its job as Job::cancel() does: a job waiting for its turn never
 * runs, a prompt that shows is dismissed, and a change that has begun is
 * finished whole. The promise then rejects with the code "Cancelled" and the
 * message "The job was cancelled", when nothing changed; a change that had
 * begun is made whole, and the promise settles with its outcome (Job::cancel()
 * tells where). `cancel()` returns undefined and never throws. Called after the
 * promise has settled, a second time, or on a promise rejected for an invalid
 * argument (which started no job), it does nothing: callers may call it on
 * any promise of these methods. The promises that `then()`, `catch()` and
 * `finally()` make from it are plain promises without `cancel`.
 *
 * A job once started runs to its end even when the engine goes away first: a
 * write is not lost. Its promise is then never settled, as no script is left
 * to see it. A job cancelled while the engine goes away stops all the same.
 */
class SecretStore : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    /// Credvault::setBackgroundExecution(), the library's one switch: the
    /// keystore work of the jobs runs on a worker thread. Jobs still start
    /// and settle their promises on the engine's thread.
    Q_PROPERTY(bool backgroundExecution READ backgroundExecution WRITE setBackgroundExecution NOTIFY
                   backgroundExecutionChanged)

public:
    /// Makes the store of @p engine. The QML engine calls create() instead.
    /// @param engine the engine whose promises the store makes and settles.
    /// @param parent the store's parent object.
    explicit SecretStore(QJSEngine *engine, QObject *parent = nullptr);
    /// Deletes the store with its engine. Jobs still running finish; their
    /// promises are never settled.
    ~SecretStore() override;

    /// Makes the singleton for the QML engine, on the engine's thread.
    /// @param qmlEngine the QML engine that asks for the singleton.
    /// @param engine the same engine, as a JavaScript engine.
    /// @return a new store, owned by the engine.
    static SecretStore *create(QQmlEngine *qmlEngine, QJSEngine *engine);

    /// Whether the jobs' keystore work runs on the library's worker thread.
    /// @return Credvault::backgroundExecution().
    bool backgroundExecution() const;
    /// Switches the library's background execution, for every job of the
    /// process. Emits backgroundExecutionChanged() when the value changes.
    /// @param on true to run the jobs' work on the library's worker thread.
    void setBackgroundExecution(bool on);

    // The arguments are QJSValues, and default to undefined, so that a wrong
    // or missing one reaches the method: the engine's own conversion would
    // turn null into "" or throw, instead of rejecting the promise. A service
    // name, key or text that is no string, or data that is no ArrayBuffer,
    // typed array or DataView, rejects the promise with a TypeError whose
    // code is "InvalidArgument"; nothing is stored then.

    // The options of the writes: an object whose properties preferStrongBox,
    // requireUnlockedDevice and requireUserAuthentication are booleans and
    // authenticationValiditySeconds a number, each optional, as
    // WritePasswordJob::setKeyProtection() and setUserAuthenticationValidity()
    // take them. Options that are no object, a property of another type, or
    // one of another name (a misspelt option would leave the entry
    // unprotected) reject the promise with the code "InvalidArgument".

    /// Stores text under a service name and a key, as a WritePasswordJob does.
    /// @param service the service name, a string.
    /// @param key the entry's key, a string.
    /// @param text the secret, a string, stored as UTF-8.
    /// @param options the key protection, an object; optional.
    /// @return a Promise that resolves with undefined, or with options with
    ///         an object whose securityLevel is "StrongBox",
    ///         "TrustedEnvironment", "Software" or "Unknown".
    Q_INVOKABLE QJSValue writeText(const QJSValue &service = QJSValue(), const QJSValue &key = QJSValue(),
                                   const QJSValue &text = QJSValue(), const QJSValue &options = QJSValue());
    /// Stores bytes under a service name and a key, as a WritePasswordJob does.
    /// @param service the service name, a string.
    /// @param key the entry's key, a string.
    /// @param data the secret: an ArrayBuffer, a typed array or a DataView,
    ///        of which exactly the bytes it views are stored.
    /// @param options the key protection, an object; optional.
    /// @return a Promise that resolves as writeText() tells.
    Q_INVOKABLE QJSValue writeBinary(const QJSValue &service = QJSValue(), const QJSValue &key = QJSValue(),
                                     const QJSValue &data = QJSValue(), const QJSValue &options = QJSValue());
    // The options of the reads: an object whose one property, prompt, is an
    // object whose title, subtitle, description and cancelText are strings,
    // each optional, as ReadPasswordJob::setPromptTitle() and its siblings
    // take them: the texts of the system's prompt that a read of an entry
    // for every use shows. Anything else rejects with "InvalidArgument".
    /// Reads an entry as text, as a ReadPasswordJob does.
    /// @param service the service name, a string.
    /// @param key the entry's key, a string.
    /// @param options the prompt's texts, an object; optional.
    /// @return a Promise that resolves with a string; a missing entry rejects
    ///         it with the code "EntryNotFound", a cancelled prompt with "Cancelled".
    Q_INVOKABLE QJSValue readText(const QJSValue &service = QJSValue(), const QJSValue &key = QJSValue(),
                                  const QJSValue &options = QJSValue());
    /// Reads an entry as bytes, as a ReadPasswordJob does.
    /// @param service the service name, a string.
    /// @param key the entry's key, a string.
    /// @param options the prompt's texts, an object; optional.
    /// @return a Promise that resolves with an ArrayBuffer; a missing entry
    ///         rejects it with the code "EntryNotFound", a cancelled prompt with "Cancelled".
    Q_INVOKABLE QJSValue readBinary(const QJSValue &service = QJSValue(), const QJSValue &key = QJSValue(),
                                    const QJSValue &options = QJSValue());
    /// Tells whether an entry exists, as a ContainsPasswordJob does: nothing
    /// is decrypted and no prompt shows.
    /// @param service the service name, a string.
    /// @param key the entry's key, a string.
    /// @return a Promise that resolves with true or false; a missing entry is no error.
    Q_INVOKABLE QJSValue contains(const QJSValue &service = QJSValue(), const QJSValue &key = QJSValue());
    /// Removes an entry, as a DeletePasswordJob does.
    /// @param service the service name, a string.
    /// @param key the entry's key, a string.
    /// @return a Promise that resolves with undefined; a missing entry is no error.
    Q_INVOKABLE QJSValue remove(const QJSValue &service = QJSValue(), const QJSValue &key = QJSValue());
    /// Lists a service's entries, as a ListPasswordsJob does.
    /// @param service the service name, a string.
    /// @return a Promise that resolves with an array of the keys, sorted.
    Q_INVOKABLE QJSValue keys(const QJSValue &service = QJSValue());
    /// Removes every entry of a service, as a DeleteAllPasswordsJob does.
    /// @param service the service name, a string.
    /// @return a Promise that resolves with an array of the keys removed.
    Q_INVOKABLE QJSValue removeAll(const QJSValue &service = QJSValue());

Q_SIGNALS:
    /// Emitted when setBackgroundExecution() changes the value.
    void backgroundExecutionChanged();

private:
    /// What a job's promise resolves with, once the job has succeeded.
    using Answer = QJSValue (*)(QJSEngine &engine, Job *job);

    struct Pending
    {
        QJSValue resolve;
        QJSValue reject;
        Answer answer;
    };

    bool haveHelpers();
    QJSValue deferred();
    bool copyBytes(const QJSValue &data, QByteArray *bytes);
    QJSValue rejectInvalid(const QString &message);
    QJSValue read(const QJSValue &service, const QJSValue &key, const QJSValue &options, Answer answer);
    QJSValue start(Job *job, Answer answer);
    void settle(Job *job);

    QPointer<QJSEngine> engine;
    QJSValue helpers;
    QHash<Job *, Pending> pending;
};

} // namespace Credvault

#endif // CREDVAULT_SECRETSTORE_H
