// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_SECRETSERVICEPROPERTIES_H
#define CREDVAULT_SECRETSERVICEPROPERTIES_H

#include "glibpointers.h"

#include <QByteArrayList>

/// The values that the calls to the Secret Service take and give, beyond an
/// entry's attributes (entryschema.h).
namespace Credvault::SecretServiceProperties {

/// The value of a Properties.Get reply, "(v)".
VariantPointer value(GVariant *reply);
/// Whether a Properties.Get reply gives a boolean that is true, as "Locked" of
/// a locked object does.
bool isTrue(GVariant *reply);
/// @p paths as a floating GVariant of type ao.
GVariant *objectPaths(const QByteArrayList &paths);

} // namespace Credvault::SecretServiceProperties

#endif // CREDVAULT_SECRETSERVICEPROPERTIES_H
