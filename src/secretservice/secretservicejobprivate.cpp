// SPDX-License-Identifier: BSD-3-Clause
// For the secret's encoding in the session, which has been stable for years.
#define SECRET_API_SUBJECT_TO_CHANGE
#include "secretservicejobprivate.h"

#include "glibpointers.h"
#include "secretserviceattempt.h"
#include "secretserviceconnection.h"
#include "secretserviceerrors.h"
#include "secretservicegathering.h"
#include "secretservicenames.h"
#include "secretserviceopener.h"
#include "secretserviceproperties.h"

#include <QAbstractEventDispatcher>

namespace Credvault {

using namespace SecretServiceErrors;
using namespace SecretServiceNames;

namespace {

// libsecret's and GDBus's callbacks come from the GLib main context of the
// calling thread: Qt's GLib event dispatcher runs it (the default on Linux,
// unless Qt was built without GLib or QT_NO_GLIB is set in the environment).
bool glibDispatcherRuns()
{
    const QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    return dispatcher && dispatcher->inherits("QEventDispatcherGlib");
}

} // namespace

SecretServiceJobPrivate::SecretServiceJobPrivate(const QString &service, Job *q)
    : JobPrivate(service, q)
    , m_attempt(std::make_shared<SecretServiceAttempt>(changesInFlight))
{
    // Registers the service's D-Bus errors, so that failed calls report them
    // in SECRET_ERROR, not as unknown remote errors. The function is declared
    // const: the volatile keeps the call.
    [[maybe_unused]] const volatile GQuark registered = secret_error_get_quark();
}

SecretServiceJobPrivate::~SecretServiceJobPrivate()
{
    m_attempt->end();
}

void SecretServiceJobPrivate::scheduledStart()
{
    const Result refused = refusal();
    if (refused.error != NoError) {
        finish(refused);
        return;
    }
    if (!glibDispatcherRuns()) {
        finish({OtherError,
                tr("The Secret Service needs Qt's GLib event dispatcher, which this thread does not run")});
        return;
    }
    retries = {};
    changesInFlight->sentInRun = 0;
    endAttempt();
    m_attempt->connection = SecretServiceConnection::shared();
    if (m_attempt->connection)
        serviceReady();
    else
        connect();
}

JobPrivate::Result SecretServiceJobPrivate::refusal() const
{
    // libsecret passes attributes as C strings: a NUL would cut the name short
    // and make it name another entry.
    if (service.contains(QChar(0)) || (usesKey() && key.contains(QChar(0))))
        return {OtherError,
                tr("The Secret Service cannot store a service name or key that contains a NUL "
                   "character")};
    // UTF-8 has no form for a lone surrogate: the conversion would make it a
    // "?", and the name another entry's.
    if (!service.isValidUtf16() || (usesKey() && !key.isValidUtf16()))
        return {OtherError,
                tr("The service name or key is not valid Unicode: it has a lone UTF-16 surrogate")};
    return {};
}

void SecretServiceJobPrivate::connect()
{
    SecretServiceOpener::Callbacks callbacks;
    callbacks.opened = [this] {
        serviceReady();
    };
    callbacks.failed = [this](const GError *error) {
        fail(error);
    };
    callbacks.reconnectFor = [this](const GError *error) {
        return reconnectFor(error);
    };
    callbacks.unreachable = [this](const Result &result) {
        finishRun(result);
    };
    SecretServiceOpener::open(m_attempt, &retries, std::move(callbacks));
}

void SecretServiceJobPrivate::finishRun(const Result &result)
{
    endAttempt();
    finish(result);
}

void SecretServiceJobPrivate::endAttempt()
{
    m_attempt->end();
    m_promptPurpose = PromptFor::Nothing;
    m_attempt = std::make_shared<SecretServiceAttempt>(changesInFlight);
}

void *SecretServiceJobPrivate::pending(SecretServiceAttempt::Step step)
{
    return SecretServiceAttempt::pending(m_attempt, std::move(step));
}

void SecretServiceJobPrivate::call(const char *path, const char *interface, const char *method,
                                   GVariant *parameters, const char *replyType, Reply reply)
{
    m_attempt->call(m_attempt, path, interface, method, parameters, replyType, std::move(reply));
}

std::optional<QFuture<void>> SecretServiceJobPrivate::abandonWork(Abandon why)
{
    // Replies and prompts of the run are dropped from now on.
    endAttempt();
    // A thread that has ended dispatches no reply any more.
    if (why == Abandon::ThreadEnded || changesInFlight->count == 0)
        return JobPrivate::abandonWork(why);
    if (!changesInFlight->settled) {
        changesInFlight->settled.emplace();
        changesInFlight->settled->start();
    }
    return changesInFlight->settled->future();
}

bool SecretServiceJobPrivate::stopWork()
{
    // A change sent may have been made: the run goes on to its end and tells.
    // Before that, it is given up like a deleted job's, which changes nothing.
    if (changesInFlight->sentInRun == 0)
        return false;
    // A prompt that the user sees stays: the provider may make its change
    // once it shows it (KeePassXC does), and a run that has made one makes it
    // whole. Only the removal of a write's older items goes, from the event
    // loop, as the run must never finish inside cancel().
    if (m_promptPurpose == PromptFor::Cleanup) {
        QMetaObject::invokeMethod(
            this,
            [attempt = std::weak_ptr<SecretServiceAttempt>(m_attempt)] {
                if (const std::shared_ptr<SecretServiceAttempt> waiting = attempt.lock())
                    waiting->dismissPrompt();
            },
            Qt::QueuedConnection);
    }
    return true;
}

void SecretServiceJobPrivate::runPrompt(const QByteArray &prompt, PromptFor purpose, const Result &dismissed,
                                        std::function<void(GVariant *)> completed)
{
    if (prompt == "/") {
        completed(nullptr);
        return;
    }
    // Cancelled: the change that waits for this prompt is not made. When it
    // is the run's first, nothing changed, and the user is asked nothing. Older
    // items that a write whose new item is stored leaves are harmless, as
    // reads take the newest. A run that has made a change makes it whole, its
    // prompts too.
    const bool firstChange = purpose == PromptFor::Change && changesInFlight->sentInRun == 1;
    if (cancelled && (firstChange || purpose == PromptFor::Cleanup)) {
        call(prompt.constData(), promptInterface, "Dismiss", nullptr, nullptr,
             [](GVariant *, const GError *) {});
        finishRun(firstChange ? cancelledResult() : Result());
        return;
    }
    m_promptPurpose = purpose;
    m_attempt->runPrompt(
        m_attempt, prompt,
        [this, completed = std::move(completed)](GVariant *result) {
            m_promptPurpose = PromptFor::Nothing;
            completed(result);
        },
        [this, purpose, dismissed] {
            m_promptPurpose = PromptFor::Nothing;
            // The write's change is made: what was left to remove may stay.
            finishRun(cancelled && purpose == PromptFor::Cleanup ? Result() : dismissed);
        },
        [this](GVariant *, const GError *error) {
            m_promptPurpose = PromptFor::Nothing;
            fail(error);
        });
}

void SecretServiceJobPrivate::gather(GatherScope scope, std::function<void(Gathered)> gathered)
{
    retries.gathering();
    SecretServiceGathering::Callbacks callbacks;
    callbacks.gathered = std::move(gathered);
    callbacks.failed = [this](const GError *error) {
        fail(error);
    };
    callbacks.gone = [this](const QByteArray &item, const GError *error, std::function<void()> removed) {
        confirmGone(item, error, std::move(removed));
    };
    SecretServiceGathering::start(m_attempt, service.toUtf8(),
                                  usesKey() ? std::optional<QByteArray>(key.toUtf8()) : std::nullopt, scope,
                                  std::move(callbacks));
}

void SecretServiceJobPrivate::askModified(QList<FoundItem> items, std::function<void(QList<FoundItem>)> asked)
{
    struct State
    {
        QList<FoundItem> items;
        qsizetype outstanding = 0;
        std::function<void(QList<FoundItem>)> asked;
    };
    auto state = std::make_shared<State>();
    state->items = std::move(items);
    state->outstanding = state->items.size();
    state->asked = std::move(asked);
    if (state->outstanding == 0) {
        state->asked(std::move(state->items));
        return;
    }
    for (qsizetype index = 0; index < state->items.size(); ++index) {
        call(state->items.at(index).path.constData(), propertiesInterface, "Get",
             g_variant_new("(ss)", itemInterface, "Modified"), "(v)",
             [this, state, index](GVariant *reply, const GError *error) {
                 if (!reply && !isGone(error)) {
                     fail(error);
                     return;
                 }
                 if (reply) {
                     const VariantPointer modified = SecretServiceProperties::value(reply);
                     if (g_variant_is_of_type(modified.get(), G_VARIANT_TYPE_UINT64))
                         state->items[index].modified = g_variant_get_uint64(modified.get());
                 }
                 if (--state->outstanding == 0)
                     state->asked(std::move(state->items));
             });
    }
}

void SecretServiceJobPrivate::lookAtDefaultCollection(std::function<void(const QByteArray &, bool)> found)
{
    call(servicePath, serviceInterface, "ReadAlias", g_variant_new("(s)", "default"), "(o)",
         [this, found = std::move(found)](GVariant *reply, const GError *error) {
             if (!reply) {
                 fail(error);
                 return;
             }
             const char *rawPath = nullptr;
             g_variant_get(reply, "(&o)", &rawPath);
             if (qstrcmp(rawPath, "/") == 0) {
                 found({}, false);
                 return;
             }
             const QByteArray path(rawPath);
             call(rawPath, propertiesInterface, "Get", g_variant_new("(ss)", collectionInterface, "Locked"),
                  "(v)", [this, found, path](GVariant *reply, const GError *error) {
                      if (!reply) {
                          fail(error);
                          return;
                      }
                      found(path, SecretServiceProperties::isTrue(reply));
                  });
         });
}

QByteArrayList SecretServiceJobPrivate::itemPaths(const QList<FoundItem> &items)
{
    QByteArrayList paths;
    for (const FoundItem &item : items)
        paths.append(item.path);
    return paths;
}

QByteArrayList SecretServiceJobPrivate::lockedObjects(const Gathered &gathered)
{
    QByteArrayList objects;
    if (gathered.defaultCollectionLocked)
        objects.append(gathered.defaultCollection);
    for (const FoundItem &item : gathered.items) {
        if (item.locked)
            objects.append(item.path);
    }
    return objects;
}

void SecretServiceJobPrivate::unlockAndGatherAgain(const QByteArrayList &objects)
{
    if (!retries.mayUnlock()) {
        finishRun(stillLocked());
        return;
    }
    call(servicePath, serviceInterface, "Unlock",
         g_variant_new("(@ao)", SecretServiceProperties::objectPaths(objects)), "(aoo)",
         [this](GVariant *reply, const GError *error) {
             if (!reply) {
                 fail(error);
                 return;
             }
             const char *prompt = nullptr;
             g_variant_get_child(reply, 1, "&o", &prompt);
             runPrompt(prompt, PromptFor::Unlocking,
                       {AccessError, tr("The prompt to unlock the keyring was dismissed")},
                       [this](GVariant *) { serviceReady(); });
         });
}

void SecretServiceJobPrivate::deleteItems(QByteArrayList items, PromptFor purpose,
                                          std::function<void(const QByteArray &)> deleted,
                                          std::function<void()> done,
                                          std::function<void(const GError *)> failed)
{
    if (items.isEmpty()) {
        done();
        return;
    }
    const QByteArray item = items.takeFirst();
    call(item.constData(), itemInterface, "Delete", nullptr, "(o)",
         [this, item, purpose, items = std::move(items), deleted = std::move(deleted), done = std::move(done),
          failed = std::move(failed)](GVariant *reply, const GError *error) mutable {
             auto next = [this, item, purpose, items = std::move(items), deleted, done, failed]() mutable {
                 if (deleted)
                     deleted(item);
                 deleteItems(std::move(items), purpose, std::move(deleted), std::move(done),
                             std::move(failed));
             };
             if (!reply) {
                 // Another program removed it meanwhile.
                 if (isGone(error))
                     confirmGone(item, error, std::move(next));
                 else if (!reconnectFor(error))
                     failed(error);
                 return;
             }
             const char *prompt = nullptr;
             g_variant_get(reply, "(&o)", &prompt);
             runPrompt(prompt, purpose,
                       {AccessError, tr("The keyring's prompt to remove an item was dismissed")},
                       [next = std::move(next)](GVariant *) mutable { next(); });
         });
}

GVariant *SecretServiceJobPrivate::encodeSecret(SecretValue *value) const
{
    return secret_service_encode_dbus_secret(connection()->service(), value);
}

void SecretServiceJobPrivate::askWhetherKWallet(std::function<void(bool)> answered)
{
    const int known = connection()->isKWallet;
    if (known >= 0) {
        answered(known == 1);
        return;
    }
    // KWallet offers the Secret Service from the connection that holds its own name.
    g_dbus_connection_call(
        connection()->bus(), busDaemon, busDaemonPath, busDaemon, "GetNameOwner",
        g_variant_new("(s)", kWalletBusName), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, -1,
        m_attempt->cancellable(), &SecretServiceAttempt::dispatch,
        pending([this, answered = std::move(answered)](GObject *source, GAsyncResult *result) {
            GError *rawError = nullptr;
            const VariantPointer reply(
                g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &rawError));
            const ErrorPointer error(rawError);
            const char *owner = nullptr;
            if (reply)
                g_variant_get(reply.get(), "(&s)", &owner);
            const bool kWallet = owner && qstrcmp(owner, connection()->owner()) == 0;
            connection()->isKWallet = kWallet ? 1 : 0;
            answered(kWallet);
        }));
}

bool SecretServiceJobPrivate::reconnectFor(const GError *error)
{
    return needsNewConnection(error, connection() ? connection()->session() : nullptr) && reconnect();
}

void SecretServiceJobPrivate::fail(const GError *error)
{
    if (!reconnectFor(error))
        finishRun(failure(error));
}

bool SecretServiceJobPrivate::reconnect()
{
    if (!retries.mayReconnect())
        return false;
    // The run starts anew, on a connection to the provider that owns the
    // name now; the old connection is never used again.
    SecretServiceConnection::forget(connection().get());
    endAttempt();
    connect();
    return true;
}

void SecretServiceJobPrivate::confirmGone(const QByteArray &item, const GError *error,
                                          std::function<void()> removed)
{
    const QByteArray collection = item.left(item.lastIndexOf('/'));
    const std::shared_ptr<GError> itemError(g_error_copy(error), g_error_free);
    call(collection.constData(), propertiesInterface, "Get",
         g_variant_new("(ss)", collectionInterface, "Locked"), "(v)",
         [this, itemError, removed = std::move(removed)](GVariant *reply, const GError *collectionError) {
             if (reply) {
                 removed();
                 return;
             }
             if (!isGone(collectionError)) {
                 fail(collectionError);
                 return;
             }
             if (!reconnect())
                 finishRun(failure(itemError.get()));
         });
}

bool SecretServiceJobPrivate::isReachable()
{
    return SecretServiceOpener::isReachable();
}

} // namespace Credvault
