// SPDX-License-Identifier: BSD-3-Clause
#include "androidkeystore.h"

namespace Credvault {

using java::security::KeyStore;

// Fetches and loads the platform keystore in one step, turning either failure into a
// default-constructed, invalid KeyStore.
KeyStore openAndroidKeyStore()
{
    const KeyStore keyStore = KeyStore::getInstance(QStringLiteral("AndroidKeyStore"));
    if (!keyStore.isValid() || !keyStore.load(KeyStore::LoadStoreParameter(nullptr)))
        return KeyStore();
    return keyStore;
}

} // namespace Credvault
