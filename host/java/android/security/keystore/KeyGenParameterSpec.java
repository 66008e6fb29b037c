// SPDX-License-Identifier: BSD-3-Clause
package android.security.keystore;

import java.security.spec.AlgorithmParameterSpec;

/**
 * The parameters of a key pair made by the "AndroidKeyStore" KeyPairGenerator:
 * the alias that the pair is stored under, its purposes, paddings and size.
 */
public final class KeyGenParameterSpec implements AlgorithmParameterSpec {
    private final String keystoreAlias;
    private final int purposes;
    private final String[] encryptionPaddings;
    private final int keySize;

    private KeyGenParameterSpec(String keystoreAlias, int purposes, String[] encryptionPaddings, int keySize) {
        this.keystoreAlias = keystoreAlias;
        this.purposes = purposes;
        this.encryptionPaddings = encryptionPaddings;
        this.keySize = keySize;
    }

    public String getKeystoreAlias() {
        return keystoreAlias;
    }

    public int getPurposes() {
        return purposes;
    }

    public String[] getEncryptionPaddings() {
        return encryptionPaddings.clone();
    }

    /** The requested key size in bits, or -1 for the algorithm's default. */
    public int getKeySize() {
        return keySize;
    }

    public static final class Builder {
        private final String keystoreAlias;
        private final int purposes;
        private String[] encryptionPaddings = new String[0];
        private int keySize = -1;

        public Builder(String keystoreAlias, int purposes) {
            if (keystoreAlias == null) {
                throw new NullPointerException("keystoreAlias == null");
            }
            if (keystoreAlias.isEmpty()) {
                throw new IllegalArgumentException("keystoreAlias must not be empty");
            }
            this.keystoreAlias = keystoreAlias;
            this.purposes = purposes;
        }

        public Builder setEncryptionPaddings(String... paddings) {
            encryptionPaddings = paddings == null ? new String[0] : paddings.clone();
            return this;
        }

        public Builder setKeySize(int keySize) {
            if (keySize < 0) {
                throw new IllegalArgumentException("keySize < 0");
            }
            this.keySize = keySize;
            return this;
        }

        public KeyGenParameterSpec build() {
            return new KeyGenParameterSpec(keystoreAlias, purposes, encryptionPaddings.clone(), keySize);
        }
    }
}
