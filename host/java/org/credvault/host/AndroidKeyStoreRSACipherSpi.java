// SPDX-License-Identifier: BSD-3-Clause
package org.credvault.host;

import android.security.keystore.KeyPermanentlyInvalidatedException;
import android.security.keystore.UserNotAuthenticatedException;
import java.security.AlgorithmParameters;
import java.security.GeneralSecurityException;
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
 * invalidated by a removed lock screen or, for a per-use key that biometrics
 * alone authorise, by an enrolment change), else lets the JDK do the arithmetic.
 *
 * A key that needs authentication for every use initialises without one, as a
 * keystore operation begins; the operation then finishes (doFinal) only once a
 * biometric prompt that was given this Cipher succeeded, and only once: each
 * doFinal ends the operation, and the next one needs a new prompt. Otherwise
 * doFinal throws IllegalBlockSizeException caused by UserNotAuthenticatedException.
 */
public final class AndroidKeyStoreRSACipherSpi extends CipherSpi {
    private static final String TRANSFORMATION = "RSA/ECB/PKCS1Padding";

    /** One keystore operation of a per-use key: what a prompt authorises. */
    static final class Operation {
        private final int keyAuthenticationTypes;
        private boolean authorised;

        Operation(int keyAuthenticationTypes) {
            this.keyAuthenticationTypes = keyAuthenticationTypes;
        }

        /** type is a KeyProperties.AUTH_* value; the key must accept it. */
        synchronized void authorise(int type) {
            if ((keyAuthenticationTypes & type) != 0) {
                authorised = true;
            }
        }

        synchronized boolean authorised() {
            return authorised;
        }
    }

    // The Cipher that a prompt is given hands its SPI over through this, on the prompt's thread.
    private static final ThreadLocal<AndroidKeyStoreRSACipherSpi[]> HANDOVER = new ThreadLocal<>();

    private Cipher real;
    // The per-use key's conditions while this cipher is initialised with one, else null.
    private KeyConditions perUse;
    private Operation operation;

    /** The current operation of cipher when it is this provider's, initialised with a per-use key; else null. */
    static Operation perUseOperationOf(Cipher cipher) {
        AndroidKeyStoreRSACipherSpi[] slot = new AndroidKeyStoreRSACipherSpi[1];
        HANDOVER.set(slot);
        try {
            // Side-effect free, and reaches the SPI (engineGetBlockSize) on this thread.
            cipher.getBlockSize();
        } catch (RuntimeException e) {
            return null;
        } finally {
            HANDOVER.remove();
        }
        AndroidKeyStoreRSACipherSpi spi = slot[0];
        return spi == null ? null : spi.currentPerUseOperation();
    }

    private synchronized Operation currentPerUseOperation() {
        return perUse == null ? null : operation;
    }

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
        real.init(opmode, usableMaterial(key, true), random);
        beginOperation(key);
    }

    @Override
    protected void engineInit(int opmode, Key key, AlgorithmParameterSpec params, SecureRandom random)
            throws InvalidKeyException, InvalidAlgorithmParameterException {
        real = jdkCipher();
        real.init(opmode, usableMaterial(key, true), params, random);
        beginOperation(key);
    }

    @Override
    protected void engineInit(int opmode, Key key, AlgorithmParameters params, SecureRandom random)
            throws InvalidKeyException, InvalidAlgorithmParameterException {
        real = jdkCipher();
        real.init(opmode, usableMaterial(key, true), params, random);
        beginOperation(key);
    }

    private synchronized void beginOperation(Key key) {
        KeyConditions conditions = ((AndroidKeyStoreRSAPrivateKey) key).conditions();
        perUse = conditions.perUse() ? conditions : null;
        operation = perUse == null ? null : new Operation(perUse.authenticationType());
    }

    /**
     * The JDK's key behind a keystore key whose conditions are met now; for a
     * per-use key at a cipher's init, whose conditions but the authentication are.
     */
    static Key usableMaterial(Key key, boolean atInit) throws InvalidKeyException {
        if (!(key instanceof AndroidKeyStoreRSAPrivateKey keystoreKey)) {
            throw new InvalidKeyException("Only AndroidKeyStore private keys are supported");
        }
        InvalidKeyException refusal = refusal(keystoreKey.conditions(), atInit);
        if (refusal != null) {
            throw refusal;
        }
        return keystoreKey.material();
    }

    /** Why a key with these conditions cannot be used now, or null when it can. */
    static InvalidKeyException refusal(KeyConditions conditions) {
        return refusal(conditions, false);
    }

    private static InvalidKeyException refusal(KeyConditions conditions, boolean atInit) {
        if (conditions.userAuthenticationRequired() && conditions.lockScreen() != Device.lockScreen()) {
            return new KeyPermanentlyInvalidatedException();
        }
        if (conditions.enrolment() != 0 && conditions.enrolment() != Device.enrolment()) {
            return new KeyPermanentlyInvalidatedException();
        }
        if (conditions.unlockedDeviceRequired() && Device.locked()) {
            return new UserNotAuthenticatedException("Key user not authenticated: the device is locked");
        }
        if (conditions.perUse()) {
            // Authorised per operation, by a prompt; never for the key as such.
            return atInit ? null : new UserNotAuthenticatedException();
        }
        if (conditions.userAuthenticationRequired() && !Device.authenticatedWithin(conditions.validitySeconds())) {
            return new UserNotAuthenticatedException();
        }
        return null;
    }

    /** A per-use key's operation finishes: it must have been authorised; the next one is new. */
    private synchronized void finishOperation() throws IllegalBlockSizeException {
        if (perUse == null) {
            return;
        }
        Operation finished = operation;
        operation = new Operation(perUse.authenticationType());
        if (!finished.authorised()) {
            // Drops what update() buffered, as the keystore aborts the operation.
            try {
                real.doFinal();
            } catch (GeneralSecurityException | RuntimeException e) {
                // Nothing was buffered, or it was not a whole block: dropped either way.
            }
            throw (IllegalBlockSizeException) new IllegalBlockSizeException("Key user not authenticated")
                    .initCause(new UserNotAuthenticatedException());
        }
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
        AndroidKeyStoreRSACipherSpi[] handover = HANDOVER.get();
        if (handover != null) {
            handover[0] = this;
        }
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
        Cipher cipher = initialized();
        finishOperation();
        // Cipher.doFinal() without input comes here with null.
        return input == null ? cipher.doFinal() : cipher.doFinal(input, inputOffset, inputLen);
    }

    @Override
    protected int engineDoFinal(byte[] input, int inputOffset, int inputLen, byte[] output, int outputOffset)
            throws ShortBufferException, IllegalBlockSizeException, BadPaddingException {
        Cipher cipher = initialized();
        finishOperation();
        if (input == null) {
            return cipher.doFinal(output, outputOffset);
        }
        return cipher.doFinal(input, inputOffset, inputLen, output, outputOffset);
    }
}
