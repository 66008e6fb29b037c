// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_SECRETSERVICECONNECTION_H
#define CREDVAULT_SECRETSERVICECONNECTION_H

#include "glibpointers.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QHash>
#include <QMutex>

#include <atomic>
#include <memory>

namespace Credvault {

/**
 * The jobs' connection to the Secret Service: libsecret's service object with
 * its encrypted session, on the process's shared session bus connection, and
 * the unique bus name of the provider that the session belongs to. Calls go
 * to that unique name, so that none reaches a provider started since, which
 * knows nothing of the session.
 *
 * The jobs of the process share one connection until its provider is gone:
 * once the provider's well-known name has changed owner, or the bus has closed
 * the connection, the next job opens a new one and nothing of the backend
 * touches the old one again.
 */
class SecretServiceConnection
{
public:
    SecretServiceConnection(ObjectPointer<SecretService> service, QByteArray owner, quint64 ownerChanges);

    SecretService *service() const { return m_service.get(); }
    GDBusConnection *bus() const;
    /// The unique bus name of the provider.
    const char *owner() const { return m_owner.constData(); }
    /// The object path of the encrypted session.
    const char *session() const;

    /// Whether the provider is KWallet: 1 when it is, 0 when not, -1 while
    /// nobody has asked yet.
    std::atomic<int> isKWallet {-1};

    /// The items that the last run on the entry @p key of @p service found to
    /// be the entry's: a hint, which the next run checks.
    QByteArrayList entryItems(const QByteArray &service, const QByteArray &key) const;
    void noteEntryItems(const QByteArray &service, const QByteArray &key, const QByteArrayList &items);

    /// The shared connection, or null when there is none or its provider is
    /// gone.
    static std::shared_ptr<SecretServiceConnection> shared();
    /// Makes @p connection the shared one, unless there is one already.
    static void share(const std::shared_ptr<SecretServiceConnection> &connection);
    /// Drops @p connection, should it be the shared one: its provider is gone.
    static void forget(const SecretServiceConnection *connection);

    /// Starts to watch the owner of the provider's bus name on @p bus, unless
    /// that is done already; gives the number of owner changes seen so far.
    /// Open the connection after this, and give the number to the constructor.
    static quint64 watchOwner(GDBusConnection *bus);

private:
    bool isCurrent() const;

    mutable QMutex m_entryItemsMutex;
    /// By service and key, with a NUL between them (which neither may have).
    QHash<QByteArray, QByteArrayList> m_entryItems;
    const ObjectPointer<SecretService> m_service;
    const QByteArray m_owner;
    const quint64 m_ownerChanges;
};

} // namespace Credvault

#endif // CREDVAULT_SECRETSERVICECONNECTION_H
