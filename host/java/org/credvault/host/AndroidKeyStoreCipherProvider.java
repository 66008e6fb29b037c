// SPDX-License-Identifier: BSD-3-Clause
package org.credvault.host;

import java.security.Provider;

/**
 * The keystore's ciphers, first in the provider list but only for the
 * keystore's own private keys, as Android installs them: every other key goes
 * to the JDK's providers as before.
 */
public final class AndroidKeyStoreCipherProvider extends Provider {
    private static final long serialVersionUID = 1L;

    public static final String NAME = "AndroidKeyStoreBCWorkaround";

    public AndroidKeyStoreCipherProvider() {
        super(NAME, "1.0", "Host emulation of the Android Keystore's ciphers, for development and tests only");
        put("Cipher.RSA/ECB/PKCS1Padding", AndroidKeyStoreRSACipherSpi.class.getName());
        put("Cipher.RSA/ECB/PKCS1Padding SupportedKeyClasses", AndroidKeyStoreRSAPrivateKey.class.getName());
    }
}
