// SPDX-License-Identifier: BSD-3-Clause
package org.credvault.bench;

import android.security.keystore.KeyGenParameterSpec;

import java.nio.ByteBuffer;
import java.security.KeyPairGenerator;
import java.security.KeyStore;
import java.security.PublicKey;
import java.security.SecureRandom;

import javax.crypto.Cipher;
import javax.crypto.spec.GCMParameterSpec;
import javax.crypto.spec.SecretKeySpec;

/**
 * The Keystore and cipher work of one write, read or delete, written directly
 * in Java: what an entry costs without the library. Each timed method makes
 * the calls that the matching job makes, times them with System.nanoTime and
 * returns the nanoseconds; the JNI call that reaches it is not timed.
 */
public final class Baseline {
    private static final String KEYSTORE = "AndroidKeyStore";
    private static final int PURPOSE_ENCRYPT_DECRYPT = 3;
    private static final int AES_KEY_SIZE = 32;
    private static final int IV_SIZE = 12;
    private static final int TAG_BITS = 128;
    private static final int HEADER_SIZE = 8; // magic and wrapped-key length

    /** Keeps results reachable, so that no work is optimised away. */
    private static volatile Object sink;

    private Baseline() {
    }

    private static KeyStore openKeyStore() throws Exception {
        KeyStore keyStore = KeyStore.getInstance(KEYSTORE);
        keyStore.load((KeyStore.LoadStoreParameter) null);
        return keyStore;
    }

    /** Encrypts data for the entry under alias, creating its key pair when missing. */
    public static long write(String alias, byte[] data) throws Exception {
        final long start = System.nanoTime();
        KeyStore keyStore = openKeyStore();
        if (!keyStore.containsAlias(alias)) {
            KeyGenParameterSpec parameters = new KeyGenParameterSpec.Builder(alias, PURPOSE_ENCRYPT_DECRYPT)
                    .setEncryptionPaddings("PKCS1Padding")
                    .setKeySize(2048)
                    .build();
            KeyPairGenerator generator = KeyPairGenerator.getInstance("RSA", KEYSTORE);
            generator.initialize(parameters);
            generator.generateKeyPair();
        }
        KeyStore.PrivateKeyEntry entry = (KeyStore.PrivateKeyEntry) keyStore.getEntry(alias, null);
        PublicKey publicKey = entry.getCertificate().getPublicKey();

        SecureRandom random = new SecureRandom();
        byte[] aesKey = new byte[AES_KEY_SIZE];
        random.nextBytes(aesKey);
        byte[] iv = new byte[IV_SIZE];
        random.nextBytes(iv);

        Cipher aes = Cipher.getInstance("AES/GCM/NoPadding");
        aes.init(Cipher.ENCRYPT_MODE, new SecretKeySpec(aesKey, "AES"), new GCMParameterSpec(TAG_BITS, iv));
        byte[] encrypted = aes.doFinal(data);

        Cipher rsa = Cipher.getInstance("RSA/ECB/PKCS1Padding");
        rsa.init(Cipher.ENCRYPT_MODE, publicKey);
        byte[] wrappedKey = rsa.doFinal(aesKey);
        final long elapsed = System.nanoTime() - start;
        sink = new byte[][] {encrypted, wrappedKey, iv};
        return elapsed;
    }

    /** Decrypts a record in the library's layout with the key pair under alias. */
    public static long read(String alias, byte[] record) throws Exception {
        final long start = System.nanoTime();
        KeyStore keyStore = openKeyStore();
        KeyStore.PrivateKeyEntry entry = (KeyStore.PrivateKeyEntry) keyStore.getEntry(alias, null);
        int wrappedLength = ByteBuffer.wrap(record, 4, 4).getInt();

        Cipher rsa = Cipher.getInstance("RSA/ECB/PKCS1Padding");
        rsa.init(Cipher.DECRYPT_MODE, entry.getPrivateKey());
        byte[] aesKey = rsa.doFinal(record, HEADER_SIZE, wrappedLength);

        int ivOffset = HEADER_SIZE + wrappedLength;
        int dataOffset = ivOffset + IV_SIZE;
        Cipher aes = Cipher.getInstance("AES/GCM/NoPadding");
        aes.init(Cipher.DECRYPT_MODE, new SecretKeySpec(aesKey, "AES"),
                new GCMParameterSpec(TAG_BITS, record, ivOffset, IV_SIZE));
        byte[] plain = aes.doFinal(record, dataOffset, record.length - dataOffset);
        final long elapsed = System.nanoTime() - start;
        sink = plain;
        return elapsed;
    }

    /** Removes the key pair under alias. */
    public static long delete(String alias) throws Exception {
        final long start = System.nanoTime();
        KeyStore keyStore = openKeyStore();
        keyStore.deleteEntry(alias);
        return System.nanoTime() - start;
    }

    /** Untimed set-up: gives alias a copy of the key pair under existingAlias, with no key generation. */
    public static void copyKeyPair(String existingAlias, String alias) throws Exception {
        KeyStore keyStore = openKeyStore();
        keyStore.setEntry(alias, keyStore.getEntry(existingAlias, null), null);
    }

    /** Untimed clean-up: removes the key pair under alias. */
    public static void removeKeyPair(String alias) throws Exception {
        openKeyStore().deleteEntry(alias);
    }
}
