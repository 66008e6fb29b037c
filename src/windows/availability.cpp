// SPDX-License-Identifier: BSD-3-Clause
#include "credvault.h"

#include "credentialstore.h"

namespace Credvault {

bool isAvailable()
{
    // A read of a name that no entry has: only a logon session without a
    // credential store (ERROR_NO_SUCH_LOGON_SESSION) gives anything but
    // EntryNotFound.
    StoredCredential none;
    return CredentialStore::read(QStringLiteral("credvault/"), &none).error != AccessError;
}

} // namespace Credvault
