// SPDX-License-Identifier: BSD-3-Clause
package org.credvault.hosttest;

import android.security.keystore.KeyGenParameterSpec;
import android.security.keystore.KeyProperties;
import java.security.KeyPairGenerator;
import java.security.KeyStore;
import org.credvault.host.InjectedFaultException;

/**
 * Runs one operation of the emulated keystore at a time and reports how it
 * went, for the fault injection tests: "ok", "null" (a null or false result,
 * or a void operation that had no effect), "fault" (the injected exception,
 * possibly wrapped by the JCA) or "threw:" and any other exception.
 */
public final class KeyStoreOperations {
    public static final String ALIAS = "faults/entry";

    private KeyStoreOperations() {
    }

    public static String run(String operation) {
        try {
            return perform(operation);
        } catch (Exception e) {
            for (Throwable cause = e; cause != null; cause = cause.getCause()) {
                if (cause instanceof InjectedFaultException && cause.getMessage().endsWith(operation)) {
                    return "fault";
                }
            }
            return "threw:" + e;
        }
    }

    private static String perform(String operation) throws Exception {
        switch (operation) {
        case "KeyStore.getInstance":
            KeyStore.getInstance("AndroidKeyStore");
            return "ok";
        case "KeyStore.load":
            KeyStore.getInstance("AndroidKeyStore").load(null);
            return "ok";
        case "KeyStore.containsAlias":
            return loaded().containsAlias(ALIAS) ? "ok" : "null";
        case "KeyStore.getEntry":
            return loaded().getEntry(ALIAS, null) != null ? "ok" : "null";
        case "KeyStore.deleteEntry": {
            KeyStore keyStore = loaded();
            keyStore.deleteEntry(ALIAS);
            return keyStore.containsAlias(ALIAS) ? "null" : "ok";
        }
        case "KeyPairGenerator.getInstance":
            KeyPairGenerator.getInstance("RSA", "AndroidKeyStore");
            return "ok";
        case "KeyPairGenerator.initialize": {
            KeyPairGenerator generator = KeyPairGenerator.getInstance("RSA", "AndroidKeyStore");
            generator.initialize(spec("faults/generated"));
            try {
                generator.generateKeyPair();
            } catch (IllegalStateException notInitialized) {
                return "null";
            }
            return "ok";
        }
        case "KeyPairGenerator.generateKeyPair": {
            KeyPairGenerator generator = KeyPairGenerator.getInstance("RSA", "AndroidKeyStore");
            generator.initialize(spec("faults/generated"));
            return generator.generateKeyPair() != null ? "ok" : "null";
        }
        case "Certificate.getPublicKey": {
            KeyStore.PrivateKeyEntry entry = (KeyStore.PrivateKeyEntry) loaded().getEntry(ALIAS, null);
            return entry.getCertificate().getPublicKey() != null ? "ok" : "null";
        }
        default:
            throw new IllegalArgumentException("unknown operation " + operation);
        }
    }

    private static KeyGenParameterSpec spec(String alias) {
        return new KeyGenParameterSpec.Builder(alias, KeyProperties.PURPOSE_ENCRYPT | KeyProperties.PURPOSE_DECRYPT)
                .setEncryptionPaddings(KeyProperties.ENCRYPTION_PADDING_RSA_PKCS1)
                .setKeySize(512)
                .build();
    }

    private static KeyStore loaded() throws Exception {
        KeyStore keyStore = KeyStore.getInstance("AndroidKeyStore");
        keyStore.load(null);
        return keyStore;
    }

    /** Stores a pair under ALIAS; called before a test arms its faults. */
    public static void prepare() throws Exception {
        KeyPairGenerator generator = KeyPairGenerator.getInstance("RSA", "AndroidKeyStore");
        generator.initialize(spec(ALIAS));
        generator.generateKeyPair();
    }
}
