// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_KEYSTOREALIAS_H
#define CREDVAULT_KEYSTOREALIAS_H

#include "credvault_export.h"

#include <QString>

namespace Credvault {

/// The name of an entry's key pair in the Android Keystore: service, "/", key.
/// Nothing is escaped, so "a/b" + "c" and "a" + "b/c" share one key pair;
/// stored keystores rely on exactly this name.
CREDVAULT_EXPORT QString makeAlias(const QString &service, const QString &key);

} // namespace Credvault

#endif // CREDVAULT_KEYSTOREALIAS_H
