// SPDX-License-Identifier: BSD-3-Clause
// The search by object paths, which has been stable for years.
#define SECRET_API_SUBJECT_TO_CHANGE
#include "secretservicejobprivate.h"

#include "entryschema.h"

#include <QAbstractEventDispatcher>
#include <QMutex>
#include <QPointer>

#include <algorithm>
#include <memory>
#include <vector>

namespace Credvault {

namespace {

const char secretServiceBusName[] = "org.freedesktop.secrets";

// A libsecret call's way back to the job that made it.
struct PendingCall
{
    QPointer<SecretServiceJobPrivate> job;
    std::function<void(GObject *, GAsyncResult *)> step;
};

// libsecret's callbacks come from the GLib main context of the calling thread:
// Qt's GLib event dispatcher runs it (the default on Linux, unless Qt was built
// without GLib or QT_NO_GLIB is set in the environment).
bool glibDispatcherRuns()
{
    const QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    return dispatcher && dispatcher->inherits("QEventDispatcherGlib");
}

// The service that the jobs share. Each run takes a reference and gives it back
// when it ends, so that once the bus has closed the connection and the service
// is dropped, nothing of the backend keeps the closed connection: GLib then
// makes a new one for the next job.
QBasicMutex sharedServiceMutex;
SecretService *sharedService = nullptr;

bool isClosed(SecretService *service)
{
    return g_dbus_connection_is_closed(g_dbus_proxy_get_connection(G_DBUS_PROXY(service)));
}

SecretService *takeSharedService()
{
    const QMutexLocker locker(&sharedServiceMutex);
    if (sharedService && isClosed(sharedService))
        g_clear_object(&sharedService);
    return sharedService ? SECRET_SERVICE(g_object_ref(sharedService)) : nullptr;
}

void shareService(SecretService *service)
{
    const QMutexLocker locker(&sharedServiceMutex);
    if (!sharedService)
        sharedService = SECRET_SERVICE(g_object_ref(service));
}

// GLib raises SIGTERM in the whole process when the bus closes a shared
// connection that exits on close, as the session bus connection does by
// default; the bus closes it, for one, on a message that breaks its limits.
void keepProcessOnClose(GDBusConnection *bus)
{
    g_dbus_connection_set_exit_on_close(bus, false);
}

bool callBus(GDBusConnection *bus, const char *method, GVariant *parameters, const GVariantType *replyType,
             GVariant **reply)
{
    // Only asks the bus daemon, which answers at once: no prompt, no service start.
    const int timeoutMilliseconds = 5000;
    *reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                         "org.freedesktop.DBus", method, parameters, replyType,
                                         G_DBUS_CALL_FLAGS_NONE, timeoutMilliseconds, nullptr, nullptr);
    return *reply != nullptr;
}

} // namespace

SecretServiceJobPrivate::SecretServiceJobPrivate(const QString &service, Job *q)
    : JobPrivate(service, q)
    , cancellable(g_cancellable_new())
{
    // Registers the service's D-Bus errors, so that failed calls report them
    // in SECRET_ERROR, not as unknown remote errors. The function is declared
    // const: the volatile keeps the call.
    [[maybe_unused]] const volatile GQuark registered = secret_error_get_quark();
}

SecretServiceJobPrivate::~SecretServiceJobPrivate()
{
    // A call still pending ends with G_IO_ERROR_CANCELLED; its callback finds
    // the job gone and returns.
    g_cancellable_cancel(cancellable);
    g_object_unref(cancellable);
    g_clear_object(&secretService);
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
    g_clear_object(&secretService);
    secretService = takeSharedService();
    if (secretService) {
        serviceReady();
        return;
    }
    g_bus_get(G_BUS_TYPE_SESSION, cancellable, &SecretServiceJobPrivate::dispatch,
              pending([this](GObject *, GAsyncResult *result) { onBusConnected(result); }));
}

JobPrivate::Result SecretServiceJobPrivate::refusal() const
{
    // libsecret passes attributes as C strings: a NUL would cut the name short
    // and make it name another entry.
    if (service.contains(QChar(0)) || (usesKey() && key.contains(QChar(0))))
        return {OtherError,
                tr("The Secret Service cannot store a service name or key that contains a NUL "
                   "character")};
    return {};
}

void SecretServiceJobPrivate::onBusConnected(GAsyncResult *result)
{
    GError *error = nullptr;
    GDBusConnection *bus = g_bus_get_finish(result, &error);
    if (!bus) {
        const QString reason = QString::fromUtf8(error->message);
        g_error_free(error);
        finishRun({AccessError, tr("Could not reach the Secret Service: %1").arg(reason)});
        return;
    }
    keepProcessOnClose(bus);
    // Held until the service has its own reference, so that libsecret gets
    // this very connection.
    const std::shared_ptr<GDBusConnection> heldBus(bus, g_object_unref);
    secret_service_open(
        SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, cancellable,
        &SecretServiceJobPrivate::dispatch,
        pending([this, heldBus](GObject *, GAsyncResult *result) { onServiceConnected(result); }));
}

void SecretServiceJobPrivate::onServiceConnected(GAsyncResult *result)
{
    GError *error = nullptr;
    secretService = secret_service_open_finish(result, &error);
    if (!secretService) {
        const QString reason = QString::fromUtf8(error->message);
        g_error_free(error);
        finishRun({AccessError, tr("Could not reach the Secret Service: %1").arg(reason)});
        return;
    }
    shareService(secretService);
    serviceReady();
}

void SecretServiceJobPrivate::finishRun(const Result &result)
{
    g_clear_object(&secretService);
    finish(result);
}

void SecretServiceJobPrivate::dispatch(GObject *source, GAsyncResult *result, void *pending)
{
    const std::unique_ptr<PendingCall> call(static_cast<PendingCall *>(pending));
    if (call->job)
        call->step(source, result);
}

void *SecretServiceJobPrivate::pending(Step step)
{
    return new PendingCall {this, std::move(step)};
}

void SecretServiceJobPrivate::search(GHashTable *attributes, int flags, std::function<void(GList *)> found)
{
    // libsecret's own search fails, and later returns its task a second time,
    // when an item goes away while it loads them, as under a concurrent
    // write. The items are therefore loaded here, one by one, and one that is
    // gone meanwhile is left out.
    secret_service_search_for_dbus_paths(
        secretService, entrySchema(), attributes, cancellable, &SecretServiceJobPrivate::dispatch,
        pending([this, flags, found = std::move(found)](GObject *, GAsyncResult *result) {
            GError *error = nullptr;
            gchar **unlocked = nullptr;
            gchar **locked = nullptr;
            if (!secret_service_search_for_dbus_paths_finish(secretService, result, &unlocked, &locked,
                                                             &error)) {
                fail(error);
                return;
            }
            auto load = std::make_shared<ItemLoad>();
            load->loadSecrets = flags & SECRET_SEARCH_LOAD_SECRETS;
            load->found = found;
            for (gchar **path = unlocked; path && *path; ++path)
                load->paths.append(QByteArray(*path));
            for (gchar **path = locked; path && *path; ++path)
                load->paths.append(QByteArray(*path));
            const bool unlock = (flags & SECRET_SEARCH_UNLOCK) && locked && *locked;
            if (unlock) {
                // As libsecret's search does, an unlock that fails leaves the
                // items locked; the job tells so when it finds them.
                secret_service_unlock_dbus_paths(secretService, const_cast<const gchar **>(locked),
                                                 cancellable, &SecretServiceJobPrivate::dispatch,
                                                 pending([this, load](GObject *, GAsyncResult *result) {
                                                     GError *error = nullptr;
                                                     secret_service_unlock_dbus_paths_finish(
                                                         secretService, result, nullptr, &error);
                                                     g_clear_error(&error);
                                                     loadNextItem(load);
                                                 }));
            }
            g_strfreev(unlocked);
            g_strfreev(locked);
            if (!unlock)
                loadNextItem(load);
        }));
    g_hash_table_unref(attributes);
}

SecretServiceJobPrivate::ItemLoad::~ItemLoad()
{
    g_list_free_full(items, g_object_unref);
}

void SecretServiceJobPrivate::loadNextItem(const std::shared_ptr<ItemLoad> &load)
{
    if (load->next == load->paths.size()) {
        load->found(std::exchange(load->items, nullptr));
        return;
    }
    const QByteArray path = load->paths.at(load->next++);
    secret_item_new_for_dbus_path(
        secretService, path.constData(), SECRET_ITEM_NONE, cancellable, &SecretServiceJobPrivate::dispatch,
        pending([this, load](GObject *, GAsyncResult *result) {
            GError *error = nullptr;
            SecretItem *item = secret_item_new_for_dbus_path_finish(result, &error);
            if (!item) {
                if (!isGone(error)) {
                    fail(error);
                    return;
                }
                g_error_free(error);
                loadNextItem(load);
                return;
            }
            if (!load->loadSecrets || secret_item_get_locked(item)) {
                load->items = g_list_prepend(load->items, item);
                loadNextItem(load);
                return;
            }
            secret_item_load_secret(item, cancellable, &SecretServiceJobPrivate::dispatch,
                                    pending([this, load](GObject *source, GAsyncResult *result) {
                                        auto *item = SECRET_ITEM(source);
                                        GError *error = nullptr;
                                        if (secret_item_load_secret_finish(item, result, &error)) {
                                            load->items = g_list_prepend(load->items, g_object_ref(item));
                                        } else if (!isGone(error)) {
                                            fail(error);
                                            return;
                                        } else {
                                            g_error_free(error);
                                        }
                                        loadNextItem(load);
                                    }));
            g_object_unref(item);
        }));
}

void SecretServiceJobPrivate::fail(GError *error)
{
    const Result failed = failure(error);
    g_error_free(error);
    finishRun(failed);
}

bool SecretServiceJobPrivate::isGone(const GError *error)
{
    return g_error_matches(error, SECRET_ERROR, SECRET_ERROR_NO_SUCH_OBJECT)
        || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT)
        || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD);
}

GHashTable *SecretServiceJobPrivate::entryAttributes() const
{
    GHashTable *attributes = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    g_hash_table_insert(attributes, g_strdup("service"), g_strdup(service.toUtf8().constData()));
    g_hash_table_insert(attributes, g_strdup("key"), g_strdup(key.toUtf8().constData()));
    return attributes;
}

GHashTable *SecretServiceJobPrivate::serviceAttributes() const
{
    GHashTable *attributes = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    g_hash_table_insert(attributes, g_strdup("service"), g_strdup(service.toUtf8().constData()));
    return attributes;
}

QString SecretServiceJobPrivate::itemKey(SecretItem *item)
{
    GHashTable *attributes = secret_item_get_attributes(item);
    const auto *key = static_cast<const char *>(g_hash_table_lookup(attributes, "key"));
    const QString itemKey = key ? QString::fromUtf8(key) : QString();
    g_hash_table_unref(attributes);
    return itemKey;
}

GList *SecretServiceJobPrivate::itemsByKey(GList *items)
{
    std::vector<std::pair<QString, SecretItem *>> keyed;
    for (GList *node = items; node; node = node->next) {
        auto *item = static_cast<SecretItem *>(node->data);
        const QString key = itemKey(item);
        if (key.isNull())
            g_object_unref(item);
        else
            keyed.emplace_back(key, item);
    }
    g_list_free(items);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto &left, const auto &right) { return left.first < right.first; });
    GList *sorted = nullptr;
    for (auto it = keyed.rbegin(); it != keyed.rend(); ++it)
        sorted = g_list_prepend(sorted, it->second);
    return sorted;
}

bool SecretServiceJobPrivate::isNewer(SecretItem *item, SecretItem *other)
{
    const guint64 modified = secret_item_get_modified(item);
    const guint64 otherModified = secret_item_get_modified(other);
    if (modified != otherModified)
        return modified > otherModified;
    // The keyring numbers new items upwards within a collection.
    const QByteArrayView path(g_dbus_proxy_get_object_path(G_DBUS_PROXY(item)));
    const QByteArrayView otherPath(g_dbus_proxy_get_object_path(G_DBUS_PROXY(other)));
    if (path.size() != otherPath.size())
        return path.size() > otherPath.size();
    return path.compare(otherPath) > 0;
}

JobPrivate::Result SecretServiceJobPrivate::failure(const GError *error) const
{
    const QString reason = QString::fromUtf8(error->message);
    if (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED))
        return {AccessError, tr("The keyring is locked and could not be unlocked: %1").arg(reason)};
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
        return {AccessError, tr("The prompt to unlock the keyring was dismissed")};
    if (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR)
        return {AccessError, tr("Could not access the Secret Service: %1").arg(reason)};
    return {OtherError, tr("The Secret Service failed: %1").arg(reason)};
}

bool SecretServiceJobPrivate::isReachable()
{
    GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus)
        return false;
    keepProcessOnClose(bus);
    bool reachable = false;
    GVariant *reply = nullptr;
    if (callBus(bus, "NameHasOwner", g_variant_new("(s)", secretServiceBusName), G_VARIANT_TYPE("(b)"),
                &reply)) {
        gboolean hasOwner = false;
        g_variant_get(reply, "(b)", &hasOwner);
        g_variant_unref(reply);
        reachable = hasOwner;
    }
    // A service that the bus starts on demand counts as reachable too.
    if (!reachable && callBus(bus, "ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"), &reply)) {
        GVariantIter *names = nullptr;
        g_variant_get(reply, "(as)", &names);
        const char *name = nullptr;
        while (!reachable && g_variant_iter_loop(names, "&s", &name))
            reachable = qstrcmp(name, secretServiceBusName) == 0;
        g_variant_iter_free(names);
        g_variant_unref(reply);
    }
    g_object_unref(bus);
    return reachable;
}

} // namespace Credvault
