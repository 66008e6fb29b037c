// SPDX-License-Identifier: BSD-3-Clause
package android.security.keystore;

import android.os.Build;
import java.security.spec.AlgorithmParameterSpec;
import java.util.ArrayList;
import java.util.List;

/**
 * The parameters of a key pair made by the "AndroidKeyStore" KeyPairGenerator:
 * the alias that the pair is stored under, its purposes, paddings and size,
 * and the conditions of its use. The host keeps the builder's protection
 * calls, so that tests can see what a caller asked for.
 */
public final class KeyGenParameterSpec implements AlgorithmParameterSpec {
    private final String keystoreAlias;
    private final int purposes;
    private final String[] encryptionPaddings;
    private final int keySize;
    private final boolean unlockedDeviceRequired;
    private final boolean userAuthenticationRequired;
    private final int userAuthenticationValidityDurationSeconds;
    private final int userAuthenticationType;
    private final boolean strongBoxBacked;
    private final List<String> protectionCalls;

    private KeyGenParameterSpec(Builder builder) {
        this.keystoreAlias = builder.keystoreAlias;
        this.purposes = builder.purposes;
        this.encryptionPaddings = builder.encryptionPaddings.clone();
        this.keySize = builder.keySize;
        this.unlockedDeviceRequired = builder.unlockedDeviceRequired;
        this.userAuthenticationRequired = builder.userAuthenticationRequired;
        this.userAuthenticationValidityDurationSeconds = builder.userAuthenticationValidityDurationSeconds;
        this.userAuthenticationType = builder.userAuthenticationType;
        this.strongBoxBacked = builder.strongBoxBacked;
        this.protectionCalls = List.copyOf(builder.protectionCalls);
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

    public boolean isUnlockedDeviceRequired() {
        return unlockedDeviceRequired;
    }

    public boolean isUserAuthenticationRequired() {
        return userAuthenticationRequired;
    }

    /** Seconds after an authentication that the key may be used; 0 or -1 for every use. */
    public int getUserAuthenticationValidityDurationSeconds() {
        return userAuthenticationValidityDurationSeconds;
    }

    /** API level 30. */
    public int getUserAuthenticationType() {
        if (Build.VERSION.SDK_INT < 30) {
            throw new NoSuchMethodError("android.security.keystore.KeyGenParameterSpec.getUserAuthenticationType()");
        }
        return userAuthenticationType;
    }

    public boolean isStrongBoxBacked() {
        return strongBoxBacked;
    }

    /**
     * Host only, at any API level: the authentication type that getUserAuthenticationType()
     * gives from API level 30, for the host keystore (org.credvault.host.StandInAccess).
     */
    int userAuthenticationType() {
        return userAuthenticationType;
    }

    /** Host only: the builder's protection calls, in their order, e.g. "setIsStrongBoxBacked(true)". */
    List<String> protectionCalls() {
        return protectionCalls;
    }

    public static final class Builder {
        private final String keystoreAlias;
        private final int purposes;
        private String[] encryptionPaddings = new String[0];
        private int keySize = -1;
        private boolean unlockedDeviceRequired;
        private boolean userAuthenticationRequired;
        private int userAuthenticationValidityDurationSeconds;
        private int userAuthenticationType = KeyProperties.AUTH_BIOMETRIC_STRONG;
        private boolean strongBoxBacked;
        private final List<String> protectionCalls = new ArrayList<>();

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

        /** API level 28. */
        public Builder setUnlockedDeviceRequired(boolean unlockedDeviceRequired) {
            this.unlockedDeviceRequired = unlockedDeviceRequired;
            protectionCalls.add("setUnlockedDeviceRequired(" + unlockedDeviceRequired + ")");
            return this;
        }

        public Builder setUserAuthenticationRequired(boolean required) {
            this.userAuthenticationRequired = required;
            protectionCalls.add("setUserAuthenticationRequired(" + required + ")");
            return this;
        }

        /** Deprecated on API level 30; -1 means authentication for every use. */
        public Builder setUserAuthenticationValidityDurationSeconds(int seconds) {
            if (seconds < -1) {
                throw new IllegalArgumentException("seconds must be -1 or larger");
            }
            this.userAuthenticationValidityDurationSeconds = seconds;
            // Every use (-1) takes a strong biometric only; a time window either.
            this.userAuthenticationType = seconds == -1 ? KeyProperties.AUTH_BIOMETRIC_STRONG
                    : KeyProperties.AUTH_BIOMETRIC_STRONG | KeyProperties.AUTH_DEVICE_CREDENTIAL;
            protectionCalls.add("setUserAuthenticationValidityDurationSeconds(" + seconds + ")");
            return this;
        }

        /** API level 30; a timeout of 0 means authentication for every use. */
        public Builder setUserAuthenticationParameters(int timeout, int type) {
            if (Build.VERSION.SDK_INT < 30) {
                throw new NoSuchMethodError(
                        "android.security.keystore.KeyGenParameterSpec$Builder.setUserAuthenticationParameters(II)");
            }
            if (timeout < 0) {
                throw new IllegalArgumentException("timeout must be 0 or larger");
            }
            this.userAuthenticationValidityDurationSeconds = timeout;
            this.userAuthenticationType = type;
            protectionCalls.add("setUserAuthenticationParameters(" + timeout + ", " + type + ")");
            return this;
        }

        /** API level 28. */
        public Builder setIsStrongBoxBacked(boolean strongBoxBacked) {
            this.strongBoxBacked = strongBoxBacked;
            protectionCalls.add("setIsStrongBoxBacked(" + strongBoxBacked + ")");
            return this;
        }

        public KeyGenParameterSpec build() {
            return new KeyGenParameterSpec(this);
        }
    }
}
