// SPDX-License-Identifier: BSD-3-Clause
#include "secretserviceerrors.h"

#include "glibpointers.h"
#include "secretservicenames.h"

#include <QCoreApplication>

#include <cstring>

namespace Credvault::SecretServiceErrors {

// KeePassXC answers a call on an item removed meanwhile with an unknown
// interface: the path is still exported, without the item's interface.
bool isGone(const GError *error)
{
    return g_error_matches(error, SECRET_ERROR, SECRET_ERROR_NO_SUCH_OBJECT)
        || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT)
        || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_INTERFACE)
        || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD);
}

bool isLocked(const GError *error)
{
    return g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED);
}

// (A connection that the bus closed is another matter: GLib hands it out again
// until the calls on it are over, so the next job connects anew.)
bool isProviderGone(const GError *error)
{
    return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN)
        || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER)
        || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY);
}

// GNOME Keyring says so with an error of its own; KWallet, which drops
// sessions now and then, with an unknown object named after the session.
bool isSessionLost(const GError *error, const char *session)
{
    const bool namesSession = session && std::strstr(error->message, session);
    if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT))
        return namesSession;
    if (!g_dbus_error_is_remote_error(error))
        return false;
    const std::unique_ptr<gchar, GLibRelease<g_free>> name(g_dbus_error_get_remote_error(error));
    // KWallet answers "Can't find session" for about one session in 150
    // that it opened itself; every later call on that session fails alike.
    return qstrcmp(name.get(), SecretServiceNames::noSessionError) == 0
        || (namesSession && qstrcmp(name.get(), SecretServiceNames::qtDBusInvalidObjectPathError) == 0);
}

// KWallet refuses with InvalidArgs; libsecret has stripped the error's remote
// name by then.
bool isSessionRefused(const GError *error)
{
    return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS)
        || g_dbus_error_is_remote_error(error);
}

bool needsNewConnection(const GError *error, const char *session)
{
    return isProviderGone(error) || (session && isSessionLost(error, session));
}

// The messages keep the translation context of the job class that they were
// written in.
JobTypes::Result failure(const GError *error)
{
    const QString reason = QString::fromUtf8(error->message);
    if (isLocked(error))
        return {AccessError,
                QCoreApplication::translate("Credvault::SecretServiceJobPrivate",
                                            "The keyring is locked and could not be unlocked: %1")
                    .arg(reason)};
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
        return {AccessError,
                QCoreApplication::translate("Credvault::SecretServiceJobPrivate",
                                            "The prompt to unlock the keyring was dismissed")};
    if (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR)
        return {AccessError,
                QCoreApplication::translate("Credvault::SecretServiceJobPrivate",
                                            "Could not access the Secret Service: %1")
                    .arg(reason)};
    return {OtherError,
            QCoreApplication::translate("Credvault::SecretServiceJobPrivate", "The Secret Service failed: %1")
                .arg(reason)};
}

JobTypes::Result stillLocked()
{
    return {AccessError,
            QCoreApplication::translate("Credvault::SecretServiceJobPrivate",
                                        "The keyring is locked and could not be unlocked")};
}

} // namespace Credvault::SecretServiceErrors
