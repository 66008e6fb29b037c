// SPDX-License-Identifier: BSD-3-Clause
#include "secretstore.h"

#include "jobcanceller.h"

#include <QJSEngine>
#include <QJSValueIterator>
#include <QMetaEnum>
#include <QQmlEngine>

#include <limits>
#include <memory>
#include <utility>

namespace Credvault {

namespace {

// A promise with its settling functions, which the Promise constructor hands
// to its executor only; its cancel(), a closure, so that the canceller is the
// this of its call whatever the caller's; an Error and a TypeError that carry
// a code; and a copy of the bytes that a typed array or DataView views, which
// C++ cannot reach. An ArrayBuffer, and anything else, is passed on for C++ to
// check.
const char helperScript[] = R"(({
    deferred: function() {
        var d = {};
        d.promise = new Promise(function(resolve, reject) { d.resolve = resolve; d.reject = reject; });
        return d;
    },
    addCancel: function(promise, canceller) {
        promise.cancel = function() {
            if (canceller)
                canceller.cancel();
        };
    },
    error: function(code, message) {
        var e = new Error(message);
        e.code = code;
        return e;
    },
    typeError: function(code, message) {
        var e = new TypeError(message);
        e.code = code;
        return e;
    },
    bytes: function(data) {
        if (ArrayBuffer.isView(data))
            return data.buffer.slice(data.byteOffset, data.byteOffset + data.byteLength);
        return data;
    }
}))";

// The code of a rejection: the name of the job's Credvault::Error.
QString errorName(Error error)
{
    const char *name = QMetaEnum::fromType<Error>().valueToKey(error);
    return QLatin1String(name ? name : "OtherError");
}

// The enumerator's name without the suffix that sets it apart in C++:
// StrongBoxKey is "StrongBox", UnknownSecurityLevel "Unknown".
QString securityLevelName(KeySecurityLevel level)
{
    QString name = QLatin1String(QMetaEnum::fromType<KeySecurityLevel>().valueToKey(level));
    for (const QLatin1String suffix : {QLatin1String("SecurityLevel"), QLatin1String("Key")}) {
        if (name.endsWith(suffix)) {
            name.chop(suffix.size());
            break;
        }
    }
    return name.isEmpty() ? QStringLiteral("Unknown") : name;
}

// What a refused argument was, as JavaScript's typeof says it (and "null").
QString typeName(const QJSValue &value)
{
    if (value.isNull())
        return QStringLiteral("null");
    if (value.isUndefined())
        return QStringLiteral("undefined");
    if (value.isBool())
        return QStringLiteral("boolean");
    if (value.isNumber())
        return QStringLiteral("number");
    if (value.isString())
        return QStringLiteral("string");
    if (value.isCallable())
        return QStringLiteral("function");
    return QStringLiteral("object");
}

// Why the service name or the key is refused; empty when both are strings.
QString entryProblem(const QJSValue &service, const QJSValue *key = nullptr)
{
    if (!service.isString())
        return SecretStore::tr("Invalid service name: expected a string, got %1").arg(typeName(service));
    if (key && !key->isString())
        return SecretStore::tr("Invalid key: expected a string, got %1").arg(typeName(*key));
    return QString();
}

// The boolean options of the writes: each flag but NoKeyProtection, named
// after it (PreferStrongBox is preferStrongBox).
const QList<std::pair<QString, KeyProtectionFlag>> &protectionOptions()
{
    static const QList<std::pair<QString, KeyProtectionFlag>> options = [] {
        QList<std::pair<QString, KeyProtectionFlag>> list;
        const QMetaEnum flags = QMetaEnum::fromType<KeyProtection>();
        for (int i = 0; i < flags.keyCount(); ++i) {
            const auto flag = KeyProtectionFlag(flags.value(i));
            if (flag == NoKeyProtection)
                continue;
            QString name = QLatin1String(flags.key(i));
            name[0] = name.at(0).toLower();
            list.append({name, flag});
        }
        return list;
    }();
    return options;
}

// What each method's promise resolves with.
QJSValue nothing(QJSEngine &, Job *)
{
    return QJSValue();
}

QJSValue securityLevel(QJSEngine &engine, Job *job)
{
    QJSValue value = engine.newObject();
    value.setProperty(QStringLiteral("securityLevel"),
                      securityLevelName(static_cast<WritePasswordJob *>(job)->keySecurityLevel()));
    return value;
}

QJSValue readTextAnswer(QJSEngine &, Job *job)
{
    return QJSValue(static_cast<ReadPasswordJob *>(job)->textData());
}

QJSValue readBytesAnswer(QJSEngine &engine, Job *job)
{
    return engine.toScriptValue(static_cast<ReadPasswordJob *>(job)->binaryData());
}

QJSValue listedKeys(QJSEngine &engine, Job *job)
{
    return engine.toScriptValue(static_cast<ListPasswordsJob *>(job)->keys());
}

QJSValue removedKeys(QJSEngine &engine, Job *job)
{
    return engine.toScriptValue(static_cast<DeleteAllPasswordsJob *>(job)->keys());
}

QJSValue presence(QJSEngine &, Job *job)
{
    return QJSValue(static_cast<ContainsPasswordJob *>(job)->contains());
}

// The first property name of @p object that is not among @p names; null when there is none.
QString unknownName(const QJSValue &object, const QStringList &names)
{
    for (QJSValueIterator it(object); it.hasNext();) {
        it.next();
        if (!names.contains(it.name()))
            return it.name();
    }
    return QString();
}

// Sets the key protection of @p job from the writes' options object; why it
// is refused, or empty. Undefined options leave the job as it is.
QString applyOptions(const QJSValue &options, WritePasswordJob *job)
{
    if (options.isUndefined())
        return QString();
    if (!options.isObject() || options.isCallable())
        return SecretStore::tr("Invalid options: expected an object, got %1").arg(typeName(options));
    const QString validityName = QStringLiteral("authenticationValiditySeconds");
    QStringList names;
    for (const auto &option : protectionOptions())
        names.append(option.first);
    names.append(validityName);
    // A misspelt option would leave the entry without the protection it asks for.
    if (const QString unknown = unknownName(options, names); !unknown.isNull())
        return SecretStore::tr("Invalid option %1: the options are %2")
            .arg(unknown, names.join(QLatin1String(", ")));
    KeyProtection protection;
    for (const auto &[name, flag] : protectionOptions()) {
        const QJSValue value = options.property(name);
        if (value.isUndefined())
            continue;
        if (!value.isBool())
            return SecretStore::tr("Invalid option %1: expected a boolean, got %2")
                .arg(name, typeName(value));
        protection.setFlag(flag, value.toBool());
    }
    const QJSValue validity = options.property(validityName);
    if (!validity.isUndefined()) {
        const double seconds = validity.toNumber();
        if (!validity.isNumber() || !qIsFinite(seconds))
            return SecretStore::tr("Invalid option %1: expected a number, got %2")
                .arg(validityName, typeName(validity));
        // 0 is every use; the job takes negative values as 1.
        job->setUserAuthenticationValidity(
            int(qBound(-1.0, seconds, double(std::numeric_limits<int>::max()))));
    }
    job->setKeyProtection(protection);
    return QString();
}

// The texts of the reads' prompt, as the properties of the options' prompt
// object name them, with the setters they go to.
struct PromptText
{
    QLatin1String name;
    void (ReadPasswordJob::*set)(const QString &);
};
const PromptText promptTexts[] = {
    {QLatin1String("title"), &ReadPasswordJob::setPromptTitle},
    {QLatin1String("subtitle"), &ReadPasswordJob::setPromptSubtitle},
    {QLatin1String("description"), &ReadPasswordJob::setPromptDescription},
    {QLatin1String("cancelText"), &ReadPasswordJob::setPromptCancelText},
};

// Sets the prompt texts of @p job from the reads' options object, { prompt:
// { title, subtitle, description, cancelText } }; why it is refused, or empty.
QString applyReadOptions(const QJSValue &options, ReadPasswordJob *job)
{
    if (options.isUndefined())
        return QString();
    if (!options.isObject() || options.isCallable())
        return SecretStore::tr("Invalid options: expected an object, got %1").arg(typeName(options));
    const QString promptName = QStringLiteral("prompt");
    if (const QString unknown = unknownName(options, {promptName}); !unknown.isNull())
        return SecretStore::tr("Invalid option %1: the options are %2").arg(unknown, promptName);
    const QJSValue prompt = options.property(promptName);
    if (prompt.isUndefined())
        return QString();
    if (!prompt.isObject() || prompt.isCallable())
        return SecretStore::tr("Invalid option prompt: expected an object, got %1").arg(typeName(prompt));
    QStringList names;
    for (const PromptText &text : promptTexts)
        names.append(text.name);
    if (const QString unknown = unknownName(prompt, names); !unknown.isNull())
        return SecretStore::tr("Invalid prompt text %1: the prompt texts are %2")
            .arg(unknown, names.join(QLatin1String(", ")));
    for (const PromptText &text : promptTexts) {
        const QJSValue value = prompt.property(text.name);
        if (value.isUndefined())
            continue;
        if (!value.isString())
            return SecretStore::tr("Invalid prompt text %1: expected a string, got %2")
                .arg(text.name, typeName(value));
        (job->*text.set)(value.toString());
    }
    return QString();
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

QJSValue SecretStore::writeText(const QJSValue &service, const QJSValue &key, const QJSValue &text,
                                const QJSValue &options)
{
    QString problem = entryProblem(service, &key);
    if (problem.isEmpty() && !text.isString())
        problem = tr("Invalid text: expected a string, got %1").arg(typeName(text));
    auto job = std::make_unique<WritePasswordJob>(service.toString());
    if (problem.isEmpty())
        problem = applyOptions(options, job.get());
    if (!problem.isEmpty())
        return rejectInvalid(problem);
    job->setKey(key.toString());
    job->setTextData(text.toString());
    return start(job.release(), options.isUndefined() ? &nothing : &securityLevel);
}

QJSValue SecretStore::writeBinary(const QJSValue &service, const QJSValue &key, const QJSValue &data,
                                  const QJSValue &options)
{
    QString problem = entryProblem(service, &key);
    QByteArray bytes;
    if (problem.isEmpty() && !copyBytes(data, &bytes))
        problem = tr("Invalid data: expected an ArrayBuffer, a typed array or a DataView, got %1")
                      .arg(typeName(data));
    auto job = std::make_unique<WritePasswordJob>(service.toString());
    if (problem.isEmpty())
        problem = applyOptions(options, job.get());
    if (!problem.isEmpty())
        return rejectInvalid(problem);
    job->setKey(key.toString());
    job->setBinaryData(bytes);
    return start(job.release(), options.isUndefined() ? &nothing : &securityLevel);
}

QJSValue SecretStore::readText(const QJSValue &service, const QJSValue &key, const QJSValue &options)
{
    return read(service, key, options, &readTextAnswer);
}

QJSValue SecretStore::readBinary(const QJSValue &service, const QJSValue &key, const QJSValue &options)
{
    return read(service, key, options, &readBytesAnswer);
}

QJSValue SecretStore::read(const QJSValue &service, const QJSValue &key, const QJSValue &options,
                           Answer answer)
{
    QString problem = entryProblem(service, &key);
    auto job = std::make_unique<ReadPasswordJob>(service.toString());
    if (problem.isEmpty())
        problem = applyReadOptions(options, job.get());
    if (!problem.isEmpty())
        return rejectInvalid(problem);
    job->setKey(key.toString());
    return start(job.release(), answer);
}

QJSValue SecretStore::remove(const QJSValue &service, const QJSValue &key)
{
    if (const QString problem = entryProblem(service, &key); !problem.isEmpty())
        return rejectInvalid(problem);
    auto *job = new DeletePasswordJob(service.toString());
    job->setKey(key.toString());
    return start(job, &nothing);
}

QJSValue SecretStore::contains(const QJSValue &service, const QJSValue &key)
{
    if (const QString problem = entryProblem(service, &key); !problem.isEmpty())
        return rejectInvalid(problem);
    auto *job = new ContainsPasswordJob(service.toString());
    job->setKey(key.toString());
    return start(job, &presence);
}

QJSValue SecretStore::keys(const QJSValue &service)
{
    if (const QString problem = entryProblem(service); !problem.isEmpty())
        return rejectInvalid(problem);
    return start(new ListPasswordsJob(service.toString()), &listedKeys);
}

QJSValue SecretStore::removeAll(const QJSValue &service)
{
    if (const QString problem = entryProblem(service); !problem.isEmpty())
        return rejectInvalid(problem);
    return start(new DeleteAllPasswordsJob(service.toString()), &removedKeys);
}

bool SecretStore::haveHelpers()
{
    if (!engine)
        return false;
    if (helpers.isUndefined())
        helpers = engine->evaluate(QString::fromUtf8(helperScript));
    return helpers.isObject() && !helpers.isError();
}

// An object with a promise and its resolve and reject functions; undefined
// when no script can run any more: the engine is going down.
QJSValue SecretStore::deferred()
{
    if (!haveHelpers())
        return QJSValue();
    const QJSValue result = helpers.property(QStringLiteral("deferred")).call();
    return result.isObject() && !result.isError() ? result : QJSValue();
}

bool SecretStore::copyBytes(const QJSValue &data, QByteArray *bytes)
{
    if (!data.isObject() || !haveHelpers())
        return false;
    // Only a real ArrayBuffer converts to a QByteArray; an object that merely
    // pretends to be one (its prototype, say) does not.
    const QVariant copy = helpers.property(QStringLiteral("bytes")).call({data}).toVariant();
    if (copy.metaType() != QMetaType::fromType<QByteArray>())
        return false;
    *bytes = copy.toByteArray();
    return true;
}

QJSValue SecretStore::rejectInvalid(const QString &message)
{
    const QJSValue call = deferred();
    if (call.isUndefined())
        return QJSValue();
    const QJSValue error = helpers.property(QStringLiteral("typeError"))
                               .call({QJSValue(QStringLiteral("InvalidArgument")), QJSValue(message)});
    call.property(QStringLiteral("reject")).call({error});
    const QJSValue promise = call.property(QStringLiteral("promise"));
    // No job to cancel, but a cancel() all the same, so that callers need not tell the promises apart.
    helpers.property(QStringLiteral("addCancel")).call({promise});
    return promise;
}

QJSValue SecretStore::start(Job *job, Answer answer)
{
    const QJSValue call = deferred();
    if (call.isUndefined()) {
        delete job;
        return QJSValue();
    }
    pending.insert(
        job, {call.property(QStringLiteral("resolve")), call.property(QStringLiteral("reject")), answer});
    // No parent and no context object for the job: it outlives this object
    // and the engine, and only this object, while it lives, hears of it.
    connect(job, &Job::finished, this, &SecretStore::settle);
    // The engine owns the canceller (newQObject() gives it JavaScript
    // ownership) and deletes it with the promise, or with itself; the job
    // may go first, and never waits for either.
    const QJSValue promise = call.property(QStringLiteral("promise"));
    helpers.property(QStringLiteral("addCancel")).call({promise, engine->newQObject(new JobCanceller(job))});
    job->start();
    return promise;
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
    const QJSValue value = call.answer(*engine, job);
    call.resolve.call({value});
}

} // namespace Credvault
