// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_SECRETSERVICEOPENER_H
#define CREDVAULT_SECRETSERVICEOPENER_H

#include "glibpointers.h"
#include "jobtypes.h"

#include <QtGlobal>

#include <functional>
#include <memory>

namespace Credvault {

class SecretServiceAttempt;
class SecretServiceRetryPolicy;

/**
 * Opens an attempt's connection to the Secret Service: the session bus
 * connection (waiting while GLib hands out one that the bus has closed),
 * libsecret's service object with its encrypted session (opening another
 * session when the provider refuses one), and the unique name of the
 * provider that the session belongs to.
 */
class SecretServiceOpener : public std::enable_shared_from_this<SecretServiceOpener>
{
public:
    /// What the opening tells the job.
    struct Callbacks
    {
        /// The attempt has its connection.
        std::function<void()> opened;
        /// A call failed; the provider may be gone.
        std::function<void(const GError *error)> failed;
        /// The provider is gone, or refused the session: whether the run
        /// starts again on a new connection (and this opening ends).
        std::function<bool(const GError *error)> reconnectFor;
        /// The service could not be reached: the run ends with the result.
        std::function<void(const JobTypes::Result &result)> unreachable;
    };

    /// Opens the connection of @p attempt, within the limits of @p retries,
    /// which must outlast the attempt.
    static void open(const std::shared_ptr<SecretServiceAttempt> &attempt, SecretServiceRetryPolicy *retries,
                     Callbacks callbacks);

    /// True when the Secret Service's bus name has an owner or can be started.
    static bool isReachable();

private:
    SecretServiceOpener(const std::shared_ptr<SecretServiceAttempt> &attempt,
                        SecretServiceRetryPolicy *retries, Callbacks callbacks);

    void getBus();
    void onBusConnected(GAsyncResult *result);
    void openService(GDBusConnection *bus, std::shared_ptr<GDBusConnection> heldBus);
    void onServiceOpened(GObject *source, GAsyncResult *result, quint64 ownerChanges);
    void askOwner(ObjectPointer<SecretService> service, quint64 ownerChanges);
    void onOwnerFound(ObjectPointer<SecretService> service, GVariant *reply, quint64 ownerChanges);
    static JobTypes::Result unreachable(const QString &reason);

    const std::weak_ptr<SecretServiceAttempt> m_attempt;
    SecretServiceRetryPolicy *const m_retries;
    const Callbacks m_callbacks;
};

} // namespace Credvault

#endif // CREDVAULT_SECRETSERVICEOPENER_H
