// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_BENCH_DBUSCALLCOUNTER_H
#define CREDVAULT_BENCH_DBUSCALLCOUNTER_H

#include <QMutex>
#include <QString>
#include <QStringList>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GDBusMessage GDBusMessage;

namespace Credvault::Bench {

// Watches the method calls that the process sends on its shared session bus
// connection, the one that both libsecret and the library use. A call whose
// reply the client waits for is one round trip; the rest (the signal
// subscriptions that GDBus sends to the bus daemon, AddMatch and RemoveMatch,
// whose replies it drops) are counted apart.
class DBusCallCounter
{
public:
    DBusCallCounter();
    ~DBusCallCounter();

    bool isValid() const { return m_connection != nullptr; }
    QString errorString() const { return m_error; }

    // Counts from start() to stop() only: the filter itself costs a little.
    void start();
    void stop();

    int roundTrips() const;
    int oneWayMessages() const;
    // The calls in the order they were sent, as Interface.Member without the
    // "org.freedesktop." prefix; a call that is not waited for is marked so.
    QStringList calls() const;

private:
    Q_DISABLE_COPY(DBusCallCounter)

    static GDBusMessage *filter(GDBusConnection *connection, GDBusMessage *message, int incoming,
                                void *counter);

    GDBusConnection *m_connection = nullptr;
    unsigned m_filterId = 0;
    QString m_error;

    mutable QMutex m_mutex;
    bool m_counting = false;
    int m_roundTrips = 0;
    int m_oneWay = 0;
    QStringList m_calls;
};

// Joins consecutive repeats: "a, b ×3, c".
QString summariseCalls(const QStringList &calls);

} // namespace Credvault::Bench

#endif
