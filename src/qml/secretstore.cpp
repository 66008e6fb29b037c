// SPDX-License-Identifier: BSD-3-Clause
#include "secretstore.h"

#include <QJSEngine>
#include <QQmlEngine>

namespace Credvault {

namespace {

// A promise with its settling functions, which the Promise constructor hands
// to its executor only; and an Error that carries a code.
const char helperScript[] = R"(({
    deferred: function() {
        var d = {};
        d.promise = new Promise(function(resolve, reject) { d.resolve = resolve; d.reject = reject; });
        return d;
    },
    error: function(code, message) {
        var e = new Error(message);
        e.code = code;
        return e;
    }
}))";

QString errorName(Error error)
{
    switch (error) {
    case NoError:
        return QStringLiteral("NoError");
    case EntryNotFound:
        return QStringLiteral("EntryNotFound");
    case AccessError:
        return QStringLiteral("AccessError");
    case OtherError:
        return QStringLiteral("OtherError");
    }
    return QStringLiteral("OtherError");
}

} // namespace

SecretStore::SecretStore(QJSEngine *engine, QObject *parent)
    : QObject(parent)
    , engine(engine)
{ }

SecretStore::~SecretStore() = default;

SecretStore *SecretStore::create(QQmlEngine *, QJSEngine *engine)
{
    // The engine owns the singleton and destroys it before it goes itself.
    return new SecretStore(engine);
}

bool SecretStore::backgroundExecution() const
{
    return Credvault::backgroundExecution();
}

void SecretStore::setBackgroundExecution(bool on)
{
    if (Credvault::backgroundExecution() == on)
        return;
    Credvault::setBackgroundExecution(on);
    Q_EMIT backgroundExecutionChanged();
}

QJSValue SecretStore::writeText(const QString &service, const QString &key, const QString &text)
{
    auto *job = new WritePasswordJob(service);
    job->setKey(key);
    job->setTextData(text);
    return start(job, Answer::Nothing);
}

QJSValue SecretStore::writeBinary(const QString &service, const QString &key, const QByteArray &data)
{
    auto *job = new WritePasswordJob(service);
    job->setKey(key);
    job->setBinaryData(data);
    return start(job, Answer::Nothing);
}

QJSValue SecretStore::readText(const QString &service, const QString &key)
{
    auto *job = new ReadPasswordJob(service);
    job->setKey(key);
    return start(job, Answer::Text);
}

QJSValue SecretStore::readBinary(const QString &service, const QString &key)
{
    auto *job = new ReadPasswordJob(service);
    job->setKey(key);
    return start(job, Answer::Bytes);
}

QJSValue SecretStore::remove(const QString &service, const QString &key)
{
    auto *job = new DeletePasswordJob(service);
    job->setKey(key);
    return start(job, Answer::Nothing);
}

QJSValue SecretStore::keys(const QString &service)
{
    return start(new ListPasswordsJob(service), Answer::Keys);
}

QJSValue SecretStore::removeAll(const QString &service)
{
    return start(new DeleteAllPasswordsJob(service), Answer::Keys);
}

QJSValue SecretStore::start(Job *job, Answer answer)
{
    if (!engine) {
        delete job;
        return QJSValue();
    }
    if (helpers.isUndefined())
        helpers = engine->evaluate(QString::fromUtf8(helperScript));
    const QJSValue deferred = helpers.property(QStringLiteral("deferred")).call();
    if (!deferred.isObject()) {
        // No script can run any more: the engine is going down.
        delete job;
        return QJSValue();
    }
    pending.insert(
        job,
        {deferred.property(QStringLiteral("resolve")), deferred.property(QStringLiteral("reject")), answer});
    // No parent and no context object for the job: it outlives this object
    // and the engine, and only this object, while it lives, hears of it.
    connect(job, &Job::finished, this, &SecretStore::settle);
    job->start();
    return deferred.property(QStringLiteral("promise"));
}

void SecretStore::settle(Job *job)
{
    const Pending call = pending.take(job);
    if (!engine || call.resolve.isUndefined())
        return;
    if (job->error() != NoError) {
        const QJSValue error = helpers.property(QStringLiteral("error"))
                                   .call({QJSValue(errorName(job->error())), QJSValue(job->errorString())});
        call.reject.call({error});
        return;
    }
    QJSValue value;
    switch (call.answer) {
    case Answer::Nothing:
        break;
    case Answer::Text:
        value = QJSValue(static_cast<ReadPasswordJob *>(job)->textData());
        break;
    case Answer::Bytes:
        value = engine->toScriptValue(static_cast<ReadPasswordJob *>(job)->binaryData());
        break;
    case Answer::Keys:
        if (const auto *list = qobject_cast<ListPasswordsJob *>(job))
            value = engine->toScriptValue(list->keys());
        else
            value = engine->toScriptValue(static_cast<DeleteAllPasswordsJob *>(job)->keys());
        break;
    }
    call.resolve.call({value});
}

} // namespace Credvault
