// SPDX-License-Identifier: BSD-3-Clause
package org.credvault.test;

import java.security.AlgorithmParameters;
import java.security.Key;
import java.security.Provider;
import java.security.SecureRandom;
import java.security.SecureRandomSpi;
import java.security.Security;
import java.security.spec.AlgorithmParameterSpec;
import java.util.HashMap;
import java.util.Map;
import javax.crypto.Cipher;
import javax.crypto.CipherSpi;
import javax.crypto.ShortBufferException;

/**
 * Takes the place of the JDK's cipher provider for a test: its ciphers and its
 * random source do the real work through the JDK's own implementations, but a
 * test can make any step fail, as a provider on a device might.
 *
 * Fault points: "AES/GCM/NoPadding.getInstance", ".init", ".doFinal", the same
 * for "RSA/ECB/PKCS1Padding", and "SecureRandom.new", "SecureRandom.nextBytes".
 */
public final class FaultyProvider extends Provider {
    private static final long serialVersionUID = 1L;
    private static final Map<String, int[]> faults = new HashMap<>();
    private static Provider realCiphers;
    private static Provider realRandom;

    public FaultyProvider() {
        super("CredvaultFaulty", "1.0", "Ciphers and random source with injectable faults");
        put("Cipher.AES/GCM/NoPadding", AesGcm.class.getName());
        put("Cipher.RSA/ECB/PKCS1Padding", RsaPkcs1.class.getName());
        put("SecureRandom.FaultyPRNG", Random.class.getName());
    }

    /** Puts this provider in place of the JDK's cipher provider. */
    public static synchronized void install() {
        if (Security.getProvider("CredvaultFaulty") != null)
            return;
        realCiphers = Security.getProvider("SunJCE");
        realRandom = Security.getProvider("SUN");
        Security.removeProvider("SunJCE");
        Security.insertProviderAt(new FaultyProvider(), 1);
        faults.clear();
    }

    /** Restores the JDK's provider list. */
    public static synchronized void uninstall() {
        faults.clear();
        if (Security.getProvider("CredvaultFaulty") == null)
            return;
        Security.removeProvider("CredvaultFaulty");
        Security.insertProviderAt(realCiphers, 1);
    }

    /** Makes @p point fail once, after @p skip calls that pass. */
    public static synchronized void fail(String point, int skip) {
        faults.put(point, new int[] {skip});
    }

    static synchronized void check(String point) {
        int[] remaining = faults.get(point);
        if (remaining == null)
            return;
        if (remaining[0]-- > 0)
            return;
        faults.remove(point);
        throw new IllegalStateException("injected fault at " + point);
    }

    abstract static class Delegating extends CipherSpi {
        private final String transformation;
        private final Cipher real;

        Delegating(String transformation) throws Exception {
            this.transformation = transformation;
            check(transformation + ".getInstance");
            real = Cipher.getInstance(transformation, realCiphers);
        }

        @Override protected void engineSetMode(String mode) {}
        @Override protected void engineSetPadding(String padding) {}
        @Override protected int engineGetBlockSize() { return real.getBlockSize(); }
        @Override protected int engineGetOutputSize(int inputLen) { return real.getOutputSize(inputLen); }
        @Override protected byte[] engineGetIV() { return real.getIV(); }
        @Override protected AlgorithmParameters engineGetParameters() { return real.getParameters(); }

        @Override
        protected void engineInit(int mode, Key key, SecureRandom random) throws java.security.InvalidKeyException {
            check(transformation + ".init");
            real.init(mode, key, random);
        }

        @Override
        protected void engineInit(int mode, Key key, AlgorithmParameterSpec params, SecureRandom random)
                throws java.security.InvalidKeyException, java.security.InvalidAlgorithmParameterException {
            check(transformation + ".init");
            real.init(mode, key, params, random);
        }

        @Override
        protected void engineInit(int mode, Key key, AlgorithmParameters params, SecureRandom random)
                throws java.security.InvalidKeyException, java.security.InvalidAlgorithmParameterException {
            check(transformation + ".init");
            real.init(mode, key, params, random);
        }

        @Override
        protected byte[] engineUpdate(byte[] input, int offset, int length) {
            check(transformation + ".update");
            return real.update(input, offset, length);
        }

        @Override
        protected int engineUpdate(byte[] input, int offset, int length, byte[] output, int outputOffset)
                throws ShortBufferException {
            check(transformation + ".update");
            return real.update(input, offset, length, output, outputOffset);
        }

        @Override
        protected byte[] engineDoFinal(byte[] input, int offset, int length)
                throws javax.crypto.IllegalBlockSizeException, javax.crypto.BadPaddingException {
            check(transformation + ".doFinal");
            return real.doFinal(input, offset, length);
        }

        @Override
        protected int engineDoFinal(byte[] input, int offset, int length, byte[] output, int outputOffset)
                throws ShortBufferException, javax.crypto.IllegalBlockSizeException,
                       javax.crypto.BadPaddingException {
            check(transformation + ".doFinal");
            return real.doFinal(input, offset, length, output, outputOffset);
        }
    }

    public static final class AesGcm extends Delegating {
        public AesGcm() throws Exception { super("AES/GCM/NoPadding"); }
    }

    public static final class RsaPkcs1 extends Delegating {
        public RsaPkcs1() throws Exception { super("RSA/ECB/PKCS1Padding"); }

        @Override
        protected int engineGetKeySize(Key key) throws java.security.InvalidKeyException {
            return 2048;
        }
    }

    public static final class Random extends SecureRandomSpi {
        private static final long serialVersionUID = 1L;
        private final SecureRandom real;

        public Random() throws Exception {
            check("SecureRandom.new");
            real = SecureRandom.getInstance("NativePRNG", realRandom);
        }

        @Override protected void engineSetSeed(byte[] seed) { real.setSeed(seed); }
        @Override protected byte[] engineGenerateSeed(int count) { return real.generateSeed(count); }

        @Override
        protected void engineNextBytes(byte[] bytes) {
            check("SecureRandom.nextBytes");
            real.nextBytes(bytes);
        }
    }
}
