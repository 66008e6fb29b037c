// SPDX-License-Identifier: BSD-3-Clause
#include "secretservicejobprivate.h"

#include "entryschema.h"

#include <QAbstractEventDispatcher>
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
{ }

SecretServiceJobPrivate::~SecretServiceJobPrivate()
{
    // A call still pending ends with G_IO_ERROR_CANCELLED; its callback finds
    // the job gone and returns.
    g_cancellable_cancel(cancellable);
    g_object_unref(cancellable);
    if (secretService)
        g_object_unref(secretService);
}

void SecretServiceJobPrivate::scheduledStart()
{
    if (!glibDispatcherRuns()) {
        finish({OtherError,
                tr("The Secret Service needs Qt's GLib event dispatcher, which this thread does not run")});
        return;
    }
    if (secretService) {
        serviceReady();
        return;
    }
    secret_service_get(SECRET_SERVICE_OPEN_SESSION, cancellable, &SecretServiceJobPrivate::dispatch,
                       pending([this](GObject *, GAsyncResult *result) { onServiceConnected(result); }));
}

void SecretServiceJobPrivate::onServiceConnected(GAsyncResult *result)
{
    GError *error = nullptr;
    secretService = secret_service_get_finish(result, &error);
    if (!secretService) {
        const QString reason = QString::fromUtf8(error->message);
        g_error_free(error);
        finish({AccessError, tr("Could not reach the Secret Service: %1").arg(reason)});
        return;
    }
    serviceReady();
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
    secret_service_search(secretService, entrySchema(), attributes, SecretSearchFlags(flags), cancellable,
                          &SecretServiceJobPrivate::dispatch,
                          pending([this, found = std::move(found)](GObject *, GAsyncResult *result) {
                              GError *error = nullptr;
                              GList *items = secret_service_search_finish(secretService, result, &error);
                              if (error)
                                  fail(error);
                              else
                                  found(items);
                          }));
    g_hash_table_unref(attributes);
}

void SecretServiceJobPrivate::fail(GError *error)
{
    const Result failed = failure(error);
    g_error_free(error);
    finish(failed);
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
