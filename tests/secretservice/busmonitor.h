// SPDX-License-Identifier: BSD-3-Clause
#ifndef BUSMONITOR_H
#define BUSMONITOR_H

#include <gio/gio.h>

#include <QByteArray>
#include <QByteArrayList>
#include <QMutex>

// Watches the method calls to the Secret Service's interfaces on the session
// bus, from a connection of its own that has become a monitor: what the
// library asked the provider to do, seen from outside.
class BusMonitor
{
public:
    BusMonitor()
    {
        const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        m_connection = g_dbus_connection_new_for_address_sync(
            address.constData(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                                 | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        if (!m_connection)
            return;
        g_dbus_connection_add_filter(m_connection, &BusMonitor::record, this, nullptr);
        const char *rules[] = {"type='method_call',interface='org.freedesktop.Secret.Service'",
                               "type='method_call',interface='org.freedesktop.Secret.Prompt'",
                               "type='method_call',interface='org.freedesktop.Secret.Collection'",
                               "type='method_call',interface='org.freedesktop.Secret.Item'", nullptr};
        GVariant *reply = g_dbus_connection_call_sync(
            m_connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.Monitoring",
            "BecomeMonitor", g_variant_new("(^asu)", rules, 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
            nullptr, nullptr);
        m_monitoring = reply;
        if (reply)
            g_variant_unref(reply);
    }
    ~BusMonitor()
    {
        if (!m_connection)
            return;
        g_dbus_connection_close_sync(m_connection, nullptr, nullptr);
        g_object_unref(m_connection);
    }
    Q_DISABLE_COPY(BusMonitor)

    bool isMonitoring() const { return m_monitoring; }

    // The calls seen so far, as "Interface.Member", the interface without
    // its "org.freedesktop.Secret." part.
    QByteArrayList calls() const
    {
        const QMutexLocker locker(&m_mutex);
        return m_calls;
    }
    int count(const QByteArray &call) const { return int(calls().count(call)); }

private:
    static GDBusMessage *record(GDBusConnection *, GDBusMessage *message, gboolean incoming, gpointer data)
    {
        auto *monitor = static_cast<BusMonitor *>(data);
        if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL)
            return message;
        QByteArray interface(g_dbus_message_get_interface(message));
        interface.replace("org.freedesktop.Secret.", "");
        {
            const QMutexLocker locker(&monitor->m_mutex);
            monitor->m_calls.append(interface + '.' + g_dbus_message_get_member(message));
        }
        // Calls meant for others: GDBus must not answer them, a monitor sends nothing.
        g_object_unref(message);
        return nullptr;
    }

    GDBusConnection *m_connection = nullptr;
    bool m_monitoring = false;
    mutable QMutex m_mutex;
    QByteArrayList m_calls;
};

#endif // BUSMONITOR_H
