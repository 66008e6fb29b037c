// SPDX-License-Identifier: BSD-3-Clause
#include "secretserviceunsupportedjobprivate.h"

namespace Credvault {

// Ends the job directly from its start, with no search or keyring call.
void SecretServiceUnsupportedJobPrivate::scheduledStart()
{
    finish({OtherError, tr("Not supported by the Secret Service backend")});
}

} // namespace Credvault
