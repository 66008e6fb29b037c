// SPDX-License-Identifier: BSD-3-Clause
#include "credvault.h"

#include "secretservicejobprivate.h"

namespace Credvault {

bool isAvailable()
{
    return SecretServiceJobPrivate::isReachable();
}

} // namespace Credvault
