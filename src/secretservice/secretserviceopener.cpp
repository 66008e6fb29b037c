// SPDX-License-Identifier: BSD-3-Clause
#include "secretserviceopener.h"

#include "glibpointers.h"
#include "secretserviceattempt.h"
#include "secretserviceconnection.h"
#include "secretserviceerrors.h"
#include "secretservicenames.h"
#include "secretserviceretrypolicy.h"

#include <QCoreApplication>
#include <QTimer>

namespace Credvault {

using namespace SecretServiceNames;

namespace {

// GLib raises SIGTERM in the whole process when the bus closes a shared
// connection that exits on close, as the session bus connection does by
// default; the bus closes it, for one, on a message that breaks its limits.
void keepProcessOnClose(GDBusConnection *bus)
{
    g_dbus_connection_set_exit_on_close(bus, false);
}

} // namespace

SecretServiceOpener::SecretServiceOpener(const std::shared_ptr<SecretServiceAttempt> &attempt,
                                         SecretServiceRetryPolicy *retries, Callbacks callbacks)
    : m_attempt(attempt)
    , m_retries(retries)
    , m_callbacks(std::move(callbacks))
{ }

void SecretServiceOpener::open(const std::shared_ptr<SecretServiceAttempt> &attempt,
                               SecretServiceRetryPolicy *retries, Callbacks callbacks)
{
    std::shared_ptr<SecretServiceOpener>(new SecretServiceOpener(attempt, retries, std::move(callbacks)))
        ->getBus();
}

JobTypes::Result SecretServiceOpener::unreachable(const QString &reason)
{
    return {AccessError,
            QCoreApplication::translate("Credvault::SecretServiceJobPrivate",
                                        "Could not reach the Secret Service: %1")
                .arg(reason)};
}

void SecretServiceOpener::getBus()
{
    const std::shared_ptr<SecretServiceAttempt> attempt = m_attempt.lock();
    if (!attempt)
        return;
    // Not the attempt's cancellable: GLib makes one session bus connection
    // for every caller, and cancelling its making would fail the jobs that
    // wait for it too. The answer of an attempt that has ended is dropped all
    // the same.
    g_bus_get(
        G_BUS_TYPE_SESSION, nullptr, &SecretServiceAttempt::dispatch,
        SecretServiceAttempt::pending(attempt, [self = shared_from_this()](GObject *, GAsyncResult *result) {
            self->onBusConnected(result);
        }));
}

void SecretServiceOpener::onBusConnected(GAsyncResult *result)
{
    GError *rawError = nullptr;
    GDBusConnection *bus = g_bus_get_finish(result, &rawError);
    const ErrorPointer error(rawError);
    if (!bus) {
        m_callbacks.unreachable(unreachable(QString::fromUtf8(error->message)));
        return;
    }
    // Held until the service has its own reference, so that libsecret gets
    // this very connection.
    std::shared_ptr<GDBusConnection> heldBus(bus, g_object_unref);
    if (g_dbus_connection_is_closed(bus)) {
        // GLib hands out the session bus connection that the bus has closed
        // for as long as anything still holds it, calls that are just ending
        // too: the attempt asks again once they are over.
        if (!m_retries->mayWaitForBus()) {
            m_callbacks.unreachable(unreachable(QStringLiteral("the bus closed the connection")));
            return;
        }
        QTimer::singleShot(SecretServiceRetryPolicy::busWait, [self = shared_from_this()] {
            const std::shared_ptr<SecretServiceAttempt> attempt = self->m_attempt.lock();
            if (attempt && !attempt->hasEnded())
                self->getBus();
        });
        return;
    }
    openService(bus, std::move(heldBus));
}

void SecretServiceOpener::openService(GDBusConnection *bus, std::shared_ptr<GDBusConnection> heldBus)
{
    const std::shared_ptr<SecretServiceAttempt> attempt = m_attempt.lock();
    if (!attempt)
        return;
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
        initable, G_PRIORITY_DEFAULT, attempt->cancellable(), &SecretServiceAttempt::dispatch,
        SecretServiceAttempt::pending(attempt,
                                      [self = shared_from_this(), heldBus = std::move(heldBus), ownerChanges,
                                       opening = std::shared_ptr<SecretService>(std::move(service))](
                                          GObject *source, GAsyncResult *result) {
                                          self->onServiceOpened(source, result, ownerChanges);
                                      }));
}

void SecretServiceOpener::onServiceOpened(GObject *source, GAsyncResult *result, quint64 ownerChanges)
{
    GError *rawError = nullptr;
    ObjectPointer<SecretService> service;
    if (g_async_initable_init_finish(G_ASYNC_INITABLE(source), result, &rawError))
        service.reset(SECRET_SERVICE(g_object_ref(source)));
    const ErrorPointer error(rawError);
    if (!service) {
        if (m_callbacks.reconnectFor(error.get()))
            return;
        // KWallet refuses a public key whose first byte is zero.
        if (SecretServiceErrors::isSessionRefused(error.get()) && m_retries->mayOpenSessionAgain()) {
            getBus();
            return;
        }
        m_callbacks.unreachable(unreachable(QString::fromUtf8(error->message)));
        return;
    }
    askOwner(std::move(service), ownerChanges);
}

void SecretServiceOpener::askOwner(ObjectPointer<SecretService> service, quint64 ownerChanges)
{
    const std::shared_ptr<SecretServiceAttempt> attempt = m_attempt.lock();
    if (!attempt)
        return;
    // The session belongs to the name's owner now; the calls go there.
    GDBusConnection *bus = g_dbus_proxy_get_connection(G_DBUS_PROXY(service.get()));
    auto opened = std::make_shared<ObjectPointer<SecretService>>(std::move(service));
    g_dbus_connection_call(
        bus, busDaemon, busDaemonPath, busDaemon, "GetNameOwner", g_variant_new("(s)", busName),
        G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, -1, attempt->cancellable(),
        &SecretServiceAttempt::dispatch,
        SecretServiceAttempt::pending(
            attempt,
            [self = shared_from_this(), opened, ownerChanges](GObject *source, GAsyncResult *result) {
                GError *rawError = nullptr;
                const VariantPointer reply(
                    g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &rawError));
                const ErrorPointer error(rawError);
                if (reply)
                    self->onOwnerFound(std::move(*opened), reply.get(), ownerChanges);
                else
                    self->m_callbacks.failed(error.get());
            }));
}

void SecretServiceOpener::onOwnerFound(ObjectPointer<SecretService> service, GVariant *reply,
                                       quint64 ownerChanges)
{
    const std::shared_ptr<SecretServiceAttempt> attempt = m_attempt.lock();
    const char *owner = nullptr;
    g_variant_get(reply, "(&s)", &owner);
    attempt->connection =
        std::make_shared<SecretServiceConnection>(std::move(service), QByteArray(owner), ownerChanges);
    SecretServiceConnection::share(attempt->connection);
    m_callbacks.opened();
}

bool SecretServiceOpener::isReachable()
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
