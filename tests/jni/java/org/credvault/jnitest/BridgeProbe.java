// SPDX-License-Identifier: BSD-3-Clause
package org.credvault.jnitest;

import java.security.Key;
import java.security.KeyPair;
import java.security.KeyStore;
import java.security.PrivateKey;
import java.security.PublicKey;
import java.security.cert.Certificate;
import java.security.spec.AlgorithmParameterSpec;
import java.util.Arrays;

/**
 * Stands in for the Java objects that the bridge calls: it has their methods with the same
 * signatures, records the arguments of the last call and throws on request.
 */
public final class BridgeProbe {
    private Exception failure;
    private Object[] arguments = new Object[0];
    private int calls;
    private boolean containsAliasAnswer;

    /** Makes every later call throw a java.io.IOException with this message; null stops it. */
    public void failWith(String message) {
        failure = message == null ? null : new java.io.IOException(message);
    }

    public void setContainsAliasAnswer(boolean answer) {
        containsAliasAnswer = answer;
    }

    public int calls() {
        return calls;
    }

    public int argumentCount() {
        return arguments.length;
    }

    public Object argument(int index) {
        return arguments[index];
    }

    public boolean argumentIsNull(int index) {
        return arguments[index] == null;
    }

    private void called(Object... args) throws Exception {
        ++calls;
        arguments = args;
        if (failure != null)
            throw failure;
    }

    // KeyStore
    public void load(KeyStore.LoadStoreParameter parameter) throws Exception {
        called(parameter);
    }

    public boolean containsAlias(String alias) throws Exception {
        called(alias);
        return containsAliasAnswer;
    }

    public KeyStore.Entry getEntry(String alias, KeyStore.ProtectionParameter protection) throws Exception {
        called(alias, protection);
        return null;
    }

    public void deleteEntry(String alias) throws Exception {
        called(alias);
    }

    // KeyStore.PrivateKeyEntry, Certificate
    public Certificate getCertificate() throws Exception {
        called();
        return null;
    }

    public PrivateKey getPrivateKey() throws Exception {
        called();
        return null;
    }

    public PublicKey getPublicKey() throws Exception {
        called();
        return null;
    }

    // KeyPairGenerator
    public void initialize(AlgorithmParameterSpec parameters) throws Exception {
        called(parameters);
    }

    public KeyPair generateKeyPair() throws Exception {
        called();
        return null;
    }

    // Cipher
    public void init(int mode, Key key) throws Exception {
        called(mode, key);
    }

    public void init(int mode, Key key, AlgorithmParameterSpec parameters) throws Exception {
        called(mode, key, parameters);
    }

    /** Returns the input reversed, so that a result cannot be mistaken for the input. */
    public byte[] doFinal(byte[] input) throws Exception {
        called((Object) input);
        byte[] output = new byte[input.length];
        for (int i = 0; i < input.length; ++i)
            output[i] = input[input.length - 1 - i];
        return output;
    }

    // SecureRandom
    public void nextBytes(byte[] bytes) throws Exception {
        called((Object) bytes);
        Arrays.fill(bytes, (byte) 0x5a);
    }

    // InputStream, OutputStream
    public int read() throws Exception {
        called();
        return 7;
    }

    public void write(byte[] bytes) throws Exception {
        called((Object) bytes);
    }

    public void flush() throws Exception {
        called();
    }

    public void close() throws Exception {
        called();
    }
}
