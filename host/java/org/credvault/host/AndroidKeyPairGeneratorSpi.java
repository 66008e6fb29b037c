// SPDX-License-Identifier: BSD-3-Clause
package org.credvault.host;

import android.security.keystore.KeyGenParameterSpec;
import android.security.keystore.KeyProperties;
import android.security.keystore.StrongBoxUnavailableException;
import java.security.InvalidAlgorithmParameterException;
import java.security.KeyPair;
import java.security.KeyPairGenerator;
import java.security.KeyPairGeneratorSpi;
import java.security.NoSuchAlgorithmException;
import java.security.Provider;
import java.security.ProviderException;
import java.security.SecureRandom;
import java.security.Security;
import java.security.spec.AlgorithmParameterSpec;

/**
 * The "AndroidKeyStore" RSA KeyPairGenerator: initialised with a
 * KeyGenParameterSpec, it makes a pair with the JDK's own RSA generator and
 * stores it under the spec's alias, replacing any pair stored there. As a
 * device would, it refuses StrongBox where the device has none, and keys that
 * require authentication without a secure lock screen.
 */
public final class AndroidKeyPairGeneratorSpi extends KeyPairGeneratorSpi {
    private static final int DEFAULT_KEY_SIZE = 2048;

    private KeyGenParameterSpec spec;
    private SecureRandom random;

    public AndroidKeyPairGeneratorSpi() {
        Faults.hit("KeyPairGenerator.getInstance");
    }

    @Override
    public void initialize(int keysize, SecureRandom random) {
        throw new IllegalArgumentException(KeyGenParameterSpec.class.getName()
                + " required to initialize this KeyPairGenerator");
    }

    @Override
    public void initialize(AlgorithmParameterSpec params, SecureRandom random)
            throws InvalidAlgorithmParameterException {
        if (Faults.hit("KeyPairGenerator.initialize")) {
            return;
        }
        if (!(params instanceof KeyGenParameterSpec)) {
            throw new InvalidAlgorithmParameterException(KeyGenParameterSpec.class.getName() + " required, got "
                    + params);
        }
        this.spec = (KeyGenParameterSpec) params;
        this.random = random;
    }

    @Override
    public KeyPair generateKeyPair() {
        if (Faults.hit("KeyPairGenerator.generateKeyPair")) {
            return null;
        }
        if (spec == null) {
            throw new IllegalStateException("Not initialized");
        }
        if (spec.isStrongBoxBacked() && !Device.strongBoxAvailable()) {
            KeyPairStore.instance().recordAttempt(spec, false);
            throw new StrongBoxUnavailableException("No StrongBox available on this device");
        }
        if (spec.isUserAuthenticationRequired() && !Device.secureLockScreen()) {
            KeyPairStore.instance().recordAttempt(spec, false);
            throw new IllegalStateException(
                    "Secure lock screen must be enabled to create keys requiring user authentication");
        }
        if (spec.isUserAuthenticationRequired() && spec.getUserAuthenticationValidityDurationSeconds() <= 0
                && StandInAccess.userAuthenticationType(spec) == KeyProperties.AUTH_BIOMETRIC_STRONG
                && !Device.biometricsEnrolled()) {
            KeyPairStore.instance().recordAttempt(spec, false);
            throw new IllegalStateException("At least one biometric must be enrolled to create keys requiring "
                    + "user authentication for every use");
        }
        KeyPairGenerator generator = jdkRsaGenerator();
        int keySize = spec.getKeySize() == -1 ? DEFAULT_KEY_SIZE : spec.getKeySize();
        if (random == null) {
            generator.initialize(keySize);
        } else {
            generator.initialize(keySize, random);
        }
        KeyPair pair = generator.generateKeyPair();
        int level = spec.isStrongBoxBacked() ? KeyProperties.SECURITY_LEVEL_STRONGBOX
                                             : KeyProperties.SECURITY_LEVEL_TRUSTED_ENVIRONMENT;
        KeyPairStore.instance().putGenerated(spec.getKeystoreAlias(), pair,
                KeyConditions.of(spec, level, Device.lockScreen(), Device.enrolment()));
        KeyPairStore.instance().recordAttempt(spec, true);
        return pair;
    }

    // Any installed RSA generator but this one, which would only call itself.
    private static KeyPairGenerator jdkRsaGenerator() {
        for (Provider provider : Security.getProviders()) {
            if (provider instanceof AndroidKeyStoreProvider || provider.getService("KeyPairGenerator", "RSA") == null) {
                continue;
            }
            try {
                return KeyPairGenerator.getInstance("RSA", provider);
            } catch (NoSuchAlgorithmException e) {
                throw new ProviderException(e);
            }
        }
        throw new ProviderException("No RSA KeyPairGenerator is installed besides the AndroidKeyStore");
    }
}
