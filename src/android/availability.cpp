// SPDX-License-Identifier: BSD-3-Clause
#include "credvault.h"

namespace Credvault {

bool isAvailable()
{
    return true;
}

} // namespace Credvault
