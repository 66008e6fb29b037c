// SPDX-License-Identifier: BSD-3-Clause
package org.credvault.host;

import java.math.BigInteger;
import java.security.InvalidKeyException;
import java.security.ProviderException;
import java.security.interfaces.RSAPrivateKey;

/**
 * A private key of the "AndroidKeyStore": on a device its material never
 * leaves the keystore, and only the keystore's own Cipher uses it. Here the
 * material is the JDK's key, which that Cipher uses once the key's conditions
 * are met. It is an RSAPrivateKey so that test providers that delegate to the
 * JDK's ciphers keep working; its private exponent is released only while the
 * conditions are met, so that no other cipher uses the key when the keystore's
 * own refuses it (the JCA tries the next provider after a refusal).
 */
public final class AndroidKeyStoreRSAPrivateKey implements RSAPrivateKey {
    private static final long serialVersionUID = 1L;

    private final String alias;
    private final transient RSAPrivateKey material;
    private final transient KeyConditions conditions;

    AndroidKeyStoreRSAPrivateKey(String alias, RSAPrivateKey material, KeyConditions conditions) {
        this.alias = alias;
        this.material = material;
        this.conditions = conditions;
    }

    String alias() {
        return alias;
    }

    RSAPrivateKey material() {
        return material;
    }

    KeyConditions conditions() {
        return conditions;
    }

    @Override
    public String getAlgorithm() {
        return "RSA";
    }

    /** As on Android: the key has no encoding that could leave the keystore. */
    @Override
    public String getFormat() {
        return null;
    }

    @Override
    public byte[] getEncoded() {
        return null;
    }

    @Override
    public BigInteger getModulus() {
        return material.getModulus();
    }

    @Override
    public BigInteger getPrivateExponent() {
        InvalidKeyException refusal = AndroidKeyStoreRSACipherSpi.refusal(conditions);
        if (refusal != null) {
            throw new ProviderException(refusal.getMessage(), refusal);
        }
        return material.getPrivateExponent();
    }
}
