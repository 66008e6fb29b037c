// SPDX-License-Identifier: BSD-3-Clause
// For the secret's encoding in the session, which has been stable for years.
#define SECRET_API_SUBJECT_TO_CHANGE
#include "secretservicejobprivate.h"

#include "entryschema.h"
#include "glibpointers.h"
#include "secretserviceattempt.h"
#include "secretserviceconnection.h"
#include "secretserviceerrors.h"
#include "secretservicegathering.h"
#include "secretservicenames.h"
#include "secretserviceproperties.h"

#include <QAbstractEventDispatcher>
#include <QHash>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cstring>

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

// GLib raises SIGTERM in the whole process when the bus closes a shared
// connection that exits on close, as the session bus connection does by
// default; the bus closes it, for one, on a message that breaks its limits.
void keepProcessOnClose(GDBusConnection *bus)
{
    g_dbus_connection_set_exit_on_close(bus, false);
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
    // Not the job's cancellable: GLib makes one session bus connection for
    // every caller, and cancelling its making would fail the jobs that wait
    // for it too. The answer of a job that has gone is dropped all the same.
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, &SecretServiceAttempt::dispatch,
              pending([this](GObject *source, GAsyncResult *result) { onBusConnected(source, result); }));
}

void SecretServiceJobPrivate::onBusConnected(GObject *, GAsyncResult *result)
{
    GError *rawError = nullptr;
    GDBusConnection *bus = g_bus_get_finish(result, &rawError);
    const ErrorPointer error(rawError);
    if (!bus) {
        finishRun({AccessError,
                   tr("Could not reach the Secret Service: %1").arg(QString::fromUtf8(error->message))});
        return;
    }
    // Held until the service has its own reference, so that libsecret gets
    // this very connection.
    const std::shared_ptr<GDBusConnection> heldBus(bus, g_object_unref);
    if (g_dbus_connection_is_closed(bus)) {
        // GLib hands out the session bus connection that the bus has closed
        // for as long as anything still holds it, calls that are just ending
        // too: the job asks again once they are over.
        if (!retries.mayWaitForBus()) {
            finishRun({AccessError,
                       tr("Could not reach the Secret Service: %1")
                           .arg(QStringLiteral("the bus closed the connection"))});
            return;
        }
        QTimer::singleShot(SecretServiceRetryPolicy::busWait, this,
                           [this, waiting = std::weak_ptr<SecretServiceAttempt>(m_attempt)] {
                               if (waiting.lock() == m_attempt)
                                   connect();
                           });
        return;
    }
    keepProcessOnClose(bus);
    const quint64 ownerChanges = SecretServiceConnection::watchOwner(bus);
    // As secret_service_open() makes it, but deaf to the provider's signals:
    // libsecret's handler of CollectionCreated reads the cached Collections
    // property, which the proxy has lost while it asks a restarted provider
    // for it again, and KeePassXC announces its collection before that: the
    // process crashed. The jobs ask for what they need themselves. libsecret
    // overrides the proxy's flags, so a handler that runs before its own
    // stops each signal.
    ObjectPointer<SecretService> service(SECRET_SERVICE(g_object_new(
        SECRET_TYPE_SERVICE, "flags", SECRET_SERVICE_OPEN_SESSION, "g-bus-type", G_BUS_TYPE_SESSION, "g-name",
        busName, "g-object-path", servicePath, "g-interface-name", serviceInterface, nullptr)));
    g_signal_connect(service.get(), "g-signal",
                     G_CALLBACK(+[](GDBusProxy *proxy, const char *, const char *, GVariant *, void *) {
                         g_signal_stop_emission_by_name(proxy, "g-signal");
                     }),
                     nullptr);
    GAsyncInitable *const initable = G_ASYNC_INITABLE(service.get());
    // The step holds the service until its initialization has ended.
    g_async_initable_init_async(
        initable, G_PRIORITY_DEFAULT, m_attempt->cancellable(), &SecretServiceAttempt::dispatch,
        pending(
            [this, heldBus, ownerChanges, opening = std::shared_ptr<SecretService>(std::move(service))](
                GObject *source, GAsyncResult *result) { onServiceOpened(source, result, ownerChanges); }));
}

void SecretServiceJobPrivate::onServiceOpened(GObject *source, GAsyncResult *result, quint64 ownerChanges)
{
    GError *rawError = nullptr;
    ObjectPointer<SecretService> service;
    if (g_async_initable_init_finish(G_ASYNC_INITABLE(source), result, &rawError))
        service.reset(SECRET_SERVICE(g_object_ref(source)));
    const ErrorPointer error(rawError);
    if (!service) {
        if (reconnectFor(error.get()))
            return;
        // KWallet refuses a public key whose first byte is zero.
        if (isSessionRefused(error.get()) && retries.mayOpenSessionAgain()) {
            connect();
            return;
        }
        finishRun({AccessError,
                   tr("Could not reach the Secret Service: %1").arg(QString::fromUtf8(error->message))});
        return;
    }
    // The session belongs to the name's owner now; the calls go there.
    GDBusConnection *bus = g_dbus_proxy_get_connection(G_DBUS_PROXY(service.get()));
    auto opened = std::make_shared<ObjectPointer<SecretService>>(std::move(service));
    g_dbus_connection_call(bus, busDaemon, busDaemonPath, busDaemon, "GetNameOwner",
                           g_variant_new("(s)", busName), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, -1,
                           m_attempt->cancellable(), &SecretServiceAttempt::dispatch,
                           pending([this, opened, ownerChanges](GObject *source, GAsyncResult *result) {
                               GError *rawError = nullptr;
                               const VariantPointer reply(g_dbus_connection_call_finish(
                                   G_DBUS_CONNECTION(source), result, &rawError));
                               const ErrorPointer error(rawError);
                               if (!reply) {
                                   fail(error.get());
                                   return;
                               }
                               const char *owner = nullptr;
                               g_variant_get(reply.get(), "(&s)", &owner);
                               m_attempt->connection = std::make_shared<SecretServiceConnection>(
                                   std::move(*opened), QByteArray(owner), ownerChanges);
                               SecretServiceConnection::share(m_attempt->connection);
                               serviceReady();
                           }));
}

void SecretServiceJobPrivate::finishRun(const Result &result)
{
    endAttempt();
    finish(result);
}

void SecretServiceJobPrivate::endAttempt()
{
    m_attempt->end();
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

void SecretServiceJobPrivate::runPrompt(const QByteArray &prompt, const Result &dismissed,
                                        std::function<void(GVariant *)> completed)
{
    if (prompt == "/") {
        completed(nullptr);
        return;
    }
    m_attempt->runPrompt(
        m_attempt, prompt, std::move(completed), [this, dismissed] { finishRun(dismissed); },
        [this](GVariant *, const GError *error) { fail(error); });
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
             runPrompt(prompt, {AccessError, tr("The prompt to unlock the keyring was dismissed")},
                       [this](GVariant *) { serviceReady(); });
         });
}

void SecretServiceJobPrivate::deleteItems(QByteArrayList items,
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
         [this, item, items = std::move(items), deleted = std::move(deleted), done = std::move(done),
          failed = std::move(failed)](GVariant *reply, const GError *error) mutable {
             auto next = [this, item, items = std::move(items), deleted, done, failed]() mutable {
                 if (deleted)
                     deleted(item);
                 deleteItems(std::move(items), std::move(deleted), std::move(done), std::move(failed));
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
             runPrompt(prompt, {AccessError, tr("The keyring's prompt to remove an item was dismissed")},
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
    const ObjectPointer<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (!bus)
        return false;
    keepProcessOnClose(bus.get());
    // Only asks the bus daemon, which answers at once: no prompt, no service start.
    const auto askBus = [&bus](const char *method, GVariant *parameters, const char *replyType) {
        const int timeoutMilliseconds = 5000;
        return VariantPointer(g_dbus_connection_call_sync(
            bus.get(), busDaemon, busDaemonPath, busDaemon, method, parameters, G_VARIANT_TYPE(replyType),
            G_DBUS_CALL_FLAGS_NONE, timeoutMilliseconds, nullptr, nullptr));
    };
    if (const VariantPointer reply = askBus("NameHasOwner", g_variant_new("(s)", busName), "(b)")) {
        gboolean hasOwner = false;
        g_variant_get(reply.get(), "(b)", &hasOwner);
        if (hasOwner)
            return true;
    }
    // A service that the bus starts on demand counts as reachable too.
    const VariantPointer reply = askBus("ListActivatableNames", nullptr, "(as)");
    if (!reply)
        return false;
    GVariantIter *names = nullptr;
    g_variant_get(reply.get(), "(as)", &names);
    bool activatable = false;
    const char *name = nullptr;
    while (!activatable && g_variant_iter_next(names, "&s", &name))
        activatable = qstrcmp(name, busName) == 0;
    g_variant_iter_free(names);
    return activatable;
}

} // namespace Credvault
