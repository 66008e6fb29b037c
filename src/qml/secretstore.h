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
 * The jobs of the library for QML, as the singleton SecretStore of the module
 * Credvault. Each method starts one job, on the engine's thread, and returns
 * a Promise. A rejection gives an Error whose code is the name of the job's
 * Credvault::Error ("EntryNotFound", ...) and whose message is the job's
 * message. Entries go to the service's own settings, as with a job given no
 * settings object.
 *
 * The service name, the key and the text must be strings (empty ones are
 * valid); binary data an ArrayBuffer, a typed array or a DataView, of which
 * exactly the bytes it views are stored. Any other argument, a missing one
 * included, starts no job: the promise is rejected with a TypeError whose code
 * is "InvalidArgument". A method never throws.
 *
 * A job once started runs to its end even when the engine goes away first: a
 * write is not lost. Its promise is then never settled, as no script is left
 * to see it.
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
    explicit SecretStore(QJSEngine *engine, QObject *parent = nullptr);
    ~SecretStore() override;

    static SecretStore *create(QQmlEngine *qmlEngine, QJSEngine *engine);

    bool backgroundExecution() const;
    void setBackgroundExecution(bool on);

    // The arguments are QJSValues, and default to undefined, so that a wrong
    // or missing one reaches the method: the engine's own conversion would
    // turn null into "" or throw, instead of rejecting the promise.

    /// Resolve with undefined.
    Q_INVOKABLE QJSValue writeText(const QJSValue &service = QJSValue(), const QJSValue &key = QJSValue(),
                                   const QJSValue &text = QJSValue());
    Q_INVOKABLE QJSValue writeBinary(const QJSValue &service = QJSValue(), const QJSValue &key = QJSValue(),
                                     const QJSValue &data = QJSValue());
    /// Resolves with a string.
    Q_INVOKABLE QJSValue readText(const QJSValue &service = QJSValue(), const QJSValue &key = QJSValue());
    /// Resolves with an ArrayBuffer.
    Q_INVOKABLE QJSValue readBinary(const QJSValue &service = QJSValue(), const QJSValue &key = QJSValue());
    /// Resolves with undefined; a missing entry is no error.
    Q_INVOKABLE QJSValue remove(const QJSValue &service = QJSValue(), const QJSValue &key = QJSValue());
    /// Resolves with an array of the keys, sorted.
    Q_INVOKABLE QJSValue keys(const QJSValue &service = QJSValue());
    /// Resolves with an array of the keys removed.
    Q_INVOKABLE QJSValue removeAll(const QJSValue &service = QJSValue());

Q_SIGNALS:
    void backgroundExecutionChanged();

private:
    enum class Answer {
        Nothing,
        Text,
        Bytes,
        Keys,
    };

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
    QJSValue start(Job *job, Answer answer);
    void settle(Job *job);

    QPointer<QJSEngine> engine;
    QJSValue helpers;
    QHash<Job *, Pending> pending;
};

} // namespace Credvault

#endif // CREDVAULT_SECRETSTORE_H
