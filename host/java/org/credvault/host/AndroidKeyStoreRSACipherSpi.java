// SPDX-License-Identifier: BSD-3-Clause
package org.credvault.host;

import android.security.keystore.KeyPermanentlyInvalidatedException;
import android.security.keystore.UserNotAuthenticatedException;
import java.security.AlgorithmParameters;
import java.security.InvalidAlgorithmParameterException;
import java.security.InvalidKeyException;
import java.security.Key;
import java.security.NoSuchAlgorithmException;
import java.security.Provider;
import java.security.ProviderException;
import java.security.SecureRandom;
import java.security.Security;
import java.security.spec.AlgorithmParameterSpec;
import javax.crypto.BadPaddingException;
import javax.crypto.Cipher;
import javax.crypto.CipherSpi;
import javax.crypto.IllegalBlockSizeException;
import javax.crypto.NoSuchPaddingException;
import javax.crypto.ShortBufferException;

/**
 * "RSA/ECB/PKCS1Padding" with the keystore's private keys: refuses the key as
 * the device's keystore would (locked device, authentication too long ago, key
 * invalidated by a removed lock screen), else lets the JDK do the arithmetic.
 */
public final class AndroidKeyStoreRSACipherSpi extends CipherSpi {
    private static final String TRANSFORMATION = "RSA/ECB/PKCS1Padding";

    private Cipher real;

    @Override
    protected void engineSetMode(String mode) throws NoSuchAlgorithmException {
        if (!"ECB".equalsIgnoreCase(mode)) {
            throw new NoSuchAlgorithmException("Unsupported mode " + mode);
        }
    }

    @Override
    protected void engineSetPadding(String padding) throws NoSuchPaddingException {
        if (!"PKCS1Padding".equalsIgnoreCase(padding)) {
            throw new NoSuchPaddingException("Unsupported padding " + padding);
        }
    }

    @Override
    protected void engineInit(int opmode, Key key, SecureRandom random) throws InvalidKeyException {
        real = jdkCipher();
        real.init(opmode, usableMaterial(key), random);
    }

    @Override
    protected void engineInit(int opmode, Key key, AlgorithmParameterSpec params, SecureRandom random)
            throws InvalidKeyException, InvalidAlgorithmParameterException {
        real = jdkCipher();
        real.init(opmode, usableMaterial(key), params, random);
    }

    @Override
    protected void engineInit(int opmode, Key key, AlgorithmParameters params, SecureRandom random)
            throws InvalidKeyException, InvalidAlgorithmParameterException {
        real = jdkCipher();
        real.init(opmode, usableMaterial(key), params, random);
    }

    /** The JDK's key behind a keystore key whose conditions are met now. */
    static Key usableMaterial(Key key) throws InvalidKeyException {
        if (!(key instanceof AndroidKeyStoreRSAPrivateKey keystoreKey)) {
            throw new InvalidKeyException("Only AndroidKeyStore private keys are supported");
        }
        InvalidKeyException refusal = refusal(keystoreKey.conditions());
        if (refusal != null) {
            throw refusal;
        }
        return keystoreKey.material();
    }

    /** Why a key with these conditions cannot be used now, or null when it can. */
    static InvalidKeyException refusal(KeyConditions conditions) {
        if (conditions.userAuthenticationRequired() && conditions.lockScreen() != Device.lockScreen()) {
            return new KeyPermanentlyInvalidatedException();
        }
        if (conditions.unlockedDeviceRequired() && Device.locked()) {
            return new UserNotAuthenticatedException("Key user not authenticated: the device is locked");
        }
        if (conditions.userAuthenticationRequired() && !Device.authenticatedWithin(conditions.validitySeconds())) {
            return new UserNotAuthenticatedException();
        }
        return null;
    }

    // Any installed RSA cipher but the keystore's own.
    private static Cipher jdkCipher() {
        for (Provider provider : Security.getProviders()) {
            if (provider instanceof AndroidKeyStoreCipherProvider
                    || provider.getService("Cipher", "RSA") == null) {
                continue;
            }
            try {
                return Cipher.getInstance(TRANSFORMATION, provider);
            } catch (NoSuchAlgorithmException | NoSuchPaddingException e) {
                continue;
            }
        }
        throw new ProviderException("No RSA cipher is installed besides the AndroidKeyStore's");
    }

    private Cipher initialized() {
        if (real == null) {
            throw new IllegalStateException("Cipher not initialized");
        }
        return real;
    }

    @Override
    protected int engineGetBlockSize() {
        return real == null ? 0 : real.getBlockSize();
    }

    @Override
    protected int engineGetOutputSize(int inputLen) {
        return initialized().getOutputSize(inputLen);
    }

    @Override
    protected byte[] engineGetIV() {
        return null;
    }

    @Override
    protected AlgorithmParameters engineGetParameters() {
        return null;
    }

    @Override
    protected byte[] engineUpdate(byte[] input, int inputOffset, int inputLen) {
        return initialized().update(input, inputOffset, inputLen);
    }

    @Override
    protected int engineUpdate(byte[] input, int inputOffset, int inputLen, byte[] output, int outputOffset)
            throws ShortBufferException {
        return initialized().update(input, inputOffset, inputLen, output, outputOffset);
    }

    @Override
    protected byte[] engineDoFinal(byte[] input, int inputOffset, int inputLen)
            throws IllegalBlockSizeException, BadPaddingException {
        // Cipher.doFinal() without input comes here with null.
        return input == null ? initialized().doFinal() : initialized().doFinal(input, inputOffset, inputLen);
    }

    @Override
    protected int engineDoFinal(byte[] input, int inputOffset, int inputLen, byte[] output, int outputOffset)
            throws ShortBufferException, IllegalBlockSizeException, BadPaddingException {
        if (input == null) {
            return initialized().doFinal(output, outputOffset);
        }
        return initialized().doFinal(input, inputOffset, inputLen, output, outputOffset);
    }
}
