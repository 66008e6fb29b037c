// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_SECRETSERVICEERRORS_H
#define CREDVAULT_SECRETSERVICEERRORS_H

#include "jobtypes.h"

typedef struct _GError GError;

/// What a failed call to the Secret Service means, and what a job reports for
/// it: pure functions of the error.
namespace Credvault::SecretServiceErrors {

/// Whether the item (or the object) that the call worked on is gone.
bool isGone(const GError *error);
/// Whether the call failed because the collection was locked.
bool isLocked(const GError *error);
/// Whether the provider that the connection's session belongs to has gone: it
/// ended or restarted.
bool isProviderGone(const GError *error);
/// Whether the provider no longer knows the session at the object path
/// @p session (which may be null).
bool isSessionLost(const GError *error, const char *session);
/// Whether the provider refused to open a session, as KWallet does for about
/// one public key in 200: the next session has another key.
bool isSessionRefused(const GError *error);
/// Whether the run can go on only on a new connection: the provider is gone,
/// or no longer knows the session @p session (null while there is none yet).
bool needsNewConnection(const GError *error, const char *session);

/// The job's error code and message for a failed call.
JobTypes::Result failure(const GError *error);
/// The result of a run that found the keyring still locked after its unlock.
JobTypes::Result stillLocked();

} // namespace Credvault::SecretServiceErrors

#endif // CREDVAULT_SECRETSERVICEERRORS_H
