// SPDX-License-Identifier: BSD-3-Clause
package org.credvault.host;

import android.security.keystore.KeyInfo;
import java.security.InvalidKeyException;
import java.security.Key;
import java.security.KeyFactorySpi;
import java.security.PrivateKey;
import java.security.PublicKey;
import java.security.spec.InvalidKeySpecException;
import java.security.spec.KeySpec;

/** The "AndroidKeyStore" RSA KeyFactory: gives the KeyInfo of the keystore's private keys. */
public final class AndroidKeyStoreKeyFactorySpi extends KeyFactorySpi {
    @Override
    protected <T extends KeySpec> T engineGetKeySpec(Key key, Class<T> keySpec) throws InvalidKeySpecException {
        if (!(key instanceof AndroidKeyStoreRSAPrivateKey keystoreKey)) {
            throw new InvalidKeySpecException("Only AndroidKeyStore private keys are supported");
        }
        if (keySpec == null || !keySpec.isAssignableFrom(KeyInfo.class)) {
            throw new InvalidKeySpecException("Unsupported key spec: " + keySpec);
        }
        KeyConditions conditions = keystoreKey.conditions();
        KeyInfo info = StandInAccess.newKeyInfo(keystoreKey.alias(), keystoreKey.getModulus().bitLength(),
                conditions.securityLevel(), conditions.userAuthenticationRequired(),
                conditions.validitySeconds(), conditions.authenticationType());
        return keySpec.cast(info);
    }

    @Override
    protected PublicKey engineGeneratePublic(KeySpec keySpec) throws InvalidKeySpecException {
        throw new InvalidKeySpecException("Keys are made by the AndroidKeyStore KeyPairGenerator");
    }

    @Override
    protected PrivateKey engineGeneratePrivate(KeySpec keySpec) throws InvalidKeySpecException {
        throw new InvalidKeySpecException("Keys are made by the AndroidKeyStore KeyPairGenerator");
    }

    @Override
    protected Key engineTranslateKey(Key key) throws InvalidKeyException {
        throw new InvalidKeyException("Keys cannot be translated into AndroidKeyStore keys");
    }
}
