// SPDX-License-Identifier: BSD-3-Clause
// Writes one entry once and dies (SIGKILL) just before it sends its Nth method
// call to anyone but the bus daemon, for tests of what a process killed part
// way through a write leaves:
//   killedwriter SERVICE KEY text|binary VALUE N
// Exits 0 when the write succeeded before its Nth call, 1 when it failed.
#include "credvault.h"
#include "jobrunner.h"

#include <gio/gio.h>

#include <QCoreApplication>

#include <csignal>
#include <cstdio>

namespace {

int callsLeft = 0;

// Runs on GDBus's worker thread for every message of the connection, an
// outgoing one before it is written: a kill here leaves it unsent.
GDBusMessage *killBeforeCall(GDBusConnection *, GDBusMessage *message, gboolean incoming, gpointer)
{
    if (!incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL
        && qstrcmp(g_dbus_message_get_destination(message), "org.freedesktop.DBus") != 0 && --callsLeft == 0)
        std::raise(SIGKILL);
    return message;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 6)
        return 2;
    callsLeft = arguments.at(5).toInt();
    // The connection that the library gets too: GLib shares one per process.
    GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus)
        return 2;
    g_dbus_connection_add_filter(bus, killBeforeCall, nullptr, nullptr);

    const auto job = JobRunner::write(arguments.at(1), arguments.at(2), arguments.at(4).toUtf8(),
                                      arguments.at(3) == QLatin1String("binary"));
    if (job->error() != Credvault::NoError) {
        std::fprintf(stderr, "error %d: %s\n", int(job->error()), qPrintable(job->errorString()));
        return 1;
    }
    g_object_unref(bus);
    return 0;
}
