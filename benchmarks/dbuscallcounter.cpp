// SPDX-License-Identifier: BSD-3-Clause
#include "dbuscallcounter.h"

#include <gio/gio.h>

namespace Credvault::Bench {

// Counts the method calls that leave on the shared session bus connection by installing a message
// filter on it. The filter runs in GDBus's thread while start(), stop() and the getters run in the
// caller's, so the counters, the list and the counting flag are shared under one mutex. start()
// clears the previous result, and stop() leaves it in place to be read. Without a connection no
// filter is installed and the destructor has nothing to undo.
DBusCallCounter::DBusCallCounter()
{
    GError *error = nullptr;
    // The same shared connection that g_bus_get() gives libsecret and the library.
    m_connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!m_connection) {
        // GLib sets error when it returns null, so it can be read here without a check, and it
        // must be freed after its text is copied.
        m_error = QString::fromUtf8(error->message);
        g_error_free(error);
        return;
    }
    // GDBus ends the process by default when a shared bus connection closes.
    g_dbus_connection_set_exit_on_close(m_connection, false);
    // The filter gets this as a raw pointer, so the object must stay at its address until the
    // destructor removes the filter.
    m_filterId = g_dbus_connection_add_filter(
        m_connection, reinterpret_cast<GDBusMessageFilterFunction>(&DBusCallCounter::filter), this, nullptr);
}

DBusCallCounter::~DBusCallCounter()
{
    if (!m_connection)
        return;
    // Waits for a filter call that is running in GDBus's thread.
    g_dbus_connection_remove_filter(m_connection, m_filterId);
    // Gives back the reference that g_bus_get_sync() returned; other users of the shared
    // connection hold their own.
    g_object_unref(m_connection);
}

void DBusCallCounter::start()
{
    const QMutexLocker locker(&m_mutex);
    m_roundTrips = 0;
    m_oneWay = 0;
    m_calls.clear();
    m_counting = true;
}

void DBusCallCounter::stop()
{
    const QMutexLocker locker(&m_mutex);
    m_counting = false;
}

int DBusCallCounter::roundTrips() const
{
    const QMutexLocker locker(&m_mutex);
    return m_roundTrips;
}

int DBusCallCounter::oneWayMessages() const
{
    const QMutexLocker locker(&m_mutex);
    return m_oneWay;
}

QStringList DBusCallCounter::calls() const
{
    const QMutexLocker locker(&m_mutex);
    return m_calls;
}

namespace {

// GDBus sends its signal subscriptions to the bus daemon without waiting for
// the reply; nothing else that these clients send goes unanswered.
bool isOneWay(GDBusMessage *message)
{
    if (g_dbus_message_get_flags(message) & G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED)
        return true;
    const char *member = g_dbus_message_get_member(message);
    return g_strcmp0(g_dbus_message_get_destination(message), "org.freedesktop.DBus") == 0
        && (g_strcmp0(member, "AddMatch") == 0 || g_strcmp0(member, "RemoveMatch") == 0);
}

} // namespace

// Runs in GDBus's worker thread, for every message in and out.
GDBusMessage *DBusCallCounter::filter(GDBusConnection *, GDBusMessage *message, int incoming, void *data)
{
    // Returning the message hands it on unchanged; null would make GDBus drop it.
    if (incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL)
        return message;
    auto *counter = static_cast<DBusCallCounter *>(data);
    const QMutexLocker locker(&counter->m_mutex);
    if (!counter->m_counting)
        return message;
    QString call = QString::fromUtf8(g_dbus_message_get_interface(message)) + QLatin1Char('.')
        + QString::fromUtf8(g_dbus_message_get_member(message));
    // 16 is the length of the prefix: org.freedesktop.DBus.AddMatch becomes DBus.AddMatch.
    if (call.startsWith(QLatin1String("org.freedesktop.")))
        call.remove(0, 16);
    if (isOneWay(message)) {
        ++counter->m_oneWay;
        call += QLatin1String(" (one-way)");
    } else {
        ++counter->m_roundTrips;
    }
    counter->m_calls.append(call);
    return message;
}

QString summariseCalls(const QStringList &calls)
{
    QStringList parts;
    // i moves on by whole groups: for a, b, b, b, c it takes the values 0, 1 and 4, giving "a, b
    // ×3, c".
    for (qsizetype i = 0; i < calls.size();) {
        qsizetype repeats = 1;
        while (i + repeats < calls.size() && calls.at(i + repeats) == calls.at(i))
            ++repeats;
        parts.append(repeats == 1 ? calls.at(i) : QStringLiteral("%1 ×%2").arg(calls.at(i)).arg(repeats));
        i += repeats;
    }
    return parts.join(QLatin1String(", "));
}

} // namespace Credvault::Bench
