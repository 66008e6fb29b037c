// SPDX-License-Identifier: BSD-3-Clause
// For the session's object path, which has been stable for years.
#define SECRET_API_SUBJECT_TO_CHANGE
#include "secretserviceconnection.h"

#include "secretservicenames.h"

namespace Credvault {

namespace {

QBasicMutex sharedMutex;
std::shared_ptr<SecretServiceConnection> sharedConnection;
// Counts the changes of the provider's owner on any watched connection: a
// connection opened before the last change belongs to a provider that is gone.
std::atomic<quint64> ownerChanges {0};

const char watchedKey[] = "credvault-secret-service-owner-watched";

// Runs on GDBus's worker thread for every message the connection receives, so
// that an owner change is known at once, whichever thread runs which jobs and
// whether or not it runs its event loop.
GDBusMessage *noteOwnerChange(GDBusConnection *, GDBusMessage *message, gboolean incoming, gpointer)
{
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_SIGNAL
        || qstrcmp(g_dbus_message_get_member(message), SecretServiceNames::nameOwnerChanged) != 0
        || qstrcmp(g_dbus_message_get_sender(message), SecretServiceNames::busDaemon) != 0)
        return message;
    GVariant *body = g_dbus_message_get_body(message);
    if (body && g_variant_is_of_type(body, G_VARIANT_TYPE("(sss)"))) {
        const char *name = nullptr;
        g_variant_get_child(body, 0, "&s", &name);
        if (qstrcmp(name, SecretServiceNames::busName) == 0)
            ++ownerChanges;
    }
    return message;
}

} // namespace

SecretServiceConnection::SecretServiceConnection(ObjectPointer<SecretService> service, QByteArray owner,
                                                 quint64 ownerChanges)
    : m_service(std::move(service))
    , m_owner(std::move(owner))
    , m_ownerChanges(ownerChanges)
{ }

GDBusConnection *SecretServiceConnection::bus() const
{
    return g_dbus_proxy_get_connection(G_DBUS_PROXY(m_service.get()));
}

const char *SecretServiceConnection::session() const
{
    return secret_service_get_session_dbus_path(m_service.get());
}

bool SecretServiceConnection::isCurrent() const
{
    return !g_dbus_connection_is_closed(bus()) && ownerChanges == m_ownerChanges;
}

QByteArrayList SecretServiceConnection::entryItems(const QByteArray &service, const QByteArray &key) const
{
    const QMutexLocker locker(&m_entryItemsMutex);
    return m_entryItems.value(service + '\0' + key);
}

void SecretServiceConnection::noteEntryItems(const QByteArray &service, const QByteArray &key,
                                             const QByteArrayList &items)
{
    // Enough for the entries that a program works on again and again.
    const qsizetype mostEntries = 256;
    const QByteArray entry = service + '\0' + key;
    const QMutexLocker locker(&m_entryItemsMutex);
    if (items.isEmpty()) {
        m_entryItems.remove(entry);
        return;
    }
    if (m_entryItems.size() >= mostEntries && !m_entryItems.contains(entry))
        m_entryItems.clear();
    m_entryItems.insert(entry, items);
}

std::shared_ptr<SecretServiceConnection> SecretServiceConnection::shared()
{
    const QMutexLocker locker(&sharedMutex);
    if (sharedConnection && !sharedConnection->isCurrent())
        sharedConnection.reset();
    return sharedConnection;
}

void SecretServiceConnection::share(const std::shared_ptr<SecretServiceConnection> &connection)
{
    const QMutexLocker locker(&sharedMutex);
    if (!sharedConnection && connection->isCurrent())
        sharedConnection = connection;
}

void SecretServiceConnection::forget(const SecretServiceConnection *connection)
{
    const QMutexLocker locker(&sharedMutex);
    if (sharedConnection.get() == connection)
        sharedConnection.reset();
}

quint64 SecretServiceConnection::watchOwner(GDBusConnection *bus)
{
    const QMutexLocker locker(&sharedMutex);
    if (!g_object_get_data(G_OBJECT(bus), watchedKey)) {
        g_object_set_data(G_OBJECT(bus), watchedKey, GINT_TO_POINTER(1));
        g_dbus_connection_add_filter(bus, noteOwnerChange, nullptr, nullptr);
        // The bus sends the signal only to those who ask for it. Messages keep
        // their order: the rule is in place before the service is opened.
        using namespace SecretServiceNames;
        const QByteArray rule = QByteArray("type='signal',sender='") + busDaemon + "',interface='" + busDaemon
            + "',member='" + nameOwnerChanged + "',path='" + busDaemonPath + "',arg0='" + busName + '\'';
        g_dbus_connection_call(bus, busDaemon, busDaemonPath, busDaemon, "AddMatch",
                               g_variant_new("(s)", rule.constData()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                               nullptr, nullptr, nullptr);
    }
    return ownerChanges;
}

} // namespace Credvault
