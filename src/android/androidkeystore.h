// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_ANDROIDKEYSTORE_H
#define CREDVAULT_ANDROIDKEYSTORE_H

#include "keystore.h"

namespace Credvault {

/// The "AndroidKeyStore" keystore, loaded and ready; invalid when it cannot be
/// had or does not load.
java::security::KeyStore openAndroidKeyStore();

} // namespace Credvault

#endif // CREDVAULT_ANDROIDKEYSTORE_H
