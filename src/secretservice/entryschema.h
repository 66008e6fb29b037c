// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_ENTRYSCHEMA_H
#define CREDVAULT_ENTRYSCHEMA_H

#include <libsecret/secret.h>

namespace Credvault {

/// The schema of the keyring items that hold entries: it names the attributes
/// "service", "key" and "mode". Searches with it do not require the schema's
/// name, so that items of other programs (such as secret-tool's) with the
/// same service and key are found too.
const SecretSchema *entrySchema();

} // namespace Credvault

#endif // CREDVAULT_ENTRYSCHEMA_H
