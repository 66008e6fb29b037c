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

    /// Resolve with undefined.
    Q_INVOKABLE QJSValue writeText(const QString &service, const QString &key, const QString &text);
    Q_INVOKABLE QJSValue writeBinary(const QString &service, const QString &key, const QByteArray &data);
    /// Resolves with a string.
    Q_INVOKABLE QJSValue readText(const QString &service, const QString &key);
    /// Resolves with an ArrayBuffer.
    Q_INVOKABLE QJSValue readBinary(const QString &service, const QString &key);
    /// Resolves with undefined; a missing entry is no error.
    Q_INVOKABLE QJSValue remove(const QString &service, const QString &key);
    /// Resolves with an array of the keys, sorted.
    Q_INVOKABLE QJSValue keys(const QString &service);
    /// Resolves with an array of the keys removed.
    Q_INVOKABLE QJSValue removeAll(const QString &service);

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

    QJSValue start(Job *job, Answer answer);
    void settle(Job *job);

    QPointer<QJSEngine> engine;
    QJSValue helpers;
    QHash<Job *, Pending> pending;
};

} // namespace Credvault

#endif // CREDVAULT_SECRETSTORE_H
