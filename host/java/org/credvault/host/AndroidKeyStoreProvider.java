// SPDX-License-Identifier: BSD-3-Clause
package org.credvault.host;

import java.security.Provider;

/**
 * The JCA provider that stands in for Android's "AndroidKeyStore": a KeyStore
 * of that type, an RSA KeyPairGenerator that stores the pairs it makes and an
 * RSA KeyFactory that describes them with KeyInfo.
 */
public final class AndroidKeyStoreProvider extends Provider {
    private static final long serialVersionUID = 1L;

    public static final String NAME = "AndroidKeyStore";

    public AndroidKeyStoreProvider() {
        super(NAME, "1.0", "Host emulation of the Android Keystore, for development and tests only");
        put("KeyStore." + NAME, AndroidKeyStoreSpi.class.getName());
        put("KeyPairGenerator.RSA", AndroidKeyPairGeneratorSpi.class.getName());
        put("KeyFactory.RSA", AndroidKeyStoreKeyFactorySpi.class.getName());
    }
}
