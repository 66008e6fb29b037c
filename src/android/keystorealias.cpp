// SPDX-License-Identifier: BSD-3-Clause
#include "keystorealias.h"

namespace Credvault {

// Service "mail" and key "bob" give "mail/bob".
QString makeAlias(const QString &service, const QString &key)
{
    return service + QLatin1Char('/') + key;
}

} // namespace Credvault
