// SPDX-License-Identifier: BSD-3-Clause
package android.security.keystore;

import android.os.Build;
import java.security.spec.KeySpec;

/**
 * What the keystore says about one of its keys; made by its KeyFactory's getKeySpec.
 * As on Android, apps cannot construct one: the host keystore reaches the
 * package-private constructor through org.credvault.host.StandInAccess.
 */
public class KeyInfo implements KeySpec {
    private final String keystoreAlias;
    private final int keySize;
    private final int securityLevel;
    private final boolean userAuthenticationRequired;
    private final int userAuthenticationValidityDurationSeconds;
    private final int userAuthenticationType;

    KeyInfo(String keystoreAlias, int keySize, int securityLevel, boolean userAuthenticationRequired,
            int userAuthenticationValidityDurationSeconds, int userAuthenticationType) {
        this.keystoreAlias = keystoreAlias;
        this.keySize = keySize;
        this.securityLevel = securityLevel;
        this.userAuthenticationRequired = userAuthenticationRequired;
        this.userAuthenticationValidityDurationSeconds = userAuthenticationValidityDurationSeconds;
        this.userAuthenticationType = userAuthenticationType;
    }

    public String getKeystoreAlias() {
        return keystoreAlias;
    }

    public int getKeySize() {
        return keySize;
    }

    /** Deprecated on API level 31 in favour of getSecurityLevel(). */
    public boolean isInsideSecureHardware() {
        return securityLevel == KeyProperties.SECURITY_LEVEL_TRUSTED_ENVIRONMENT
                || securityLevel == KeyProperties.SECURITY_LEVEL_STRONGBOX
                || securityLevel == KeyProperties.SECURITY_LEVEL_UNKNOWN_SECURE;
    }

    /** API level 31. */
    public int getSecurityLevel() {
        if (Build.VERSION.SDK_INT < 31) {
            throw new NoSuchMethodError("android.security.keystore.KeyInfo.getSecurityLevel()");
        }
        return securityLevel;
    }

    public boolean isUserAuthenticationRequired() {
        return userAuthenticationRequired;
    }

    public int getUserAuthenticationValidityDurationSeconds() {
        return userAuthenticationValidityDurationSeconds;
    }

    /** API level 30. */
    public int getUserAuthenticationType() {
        if (Build.VERSION.SDK_INT < 30) {
            throw new NoSuchMethodError("android.security.keystore.KeyInfo.getUserAuthenticationType()");
        }
        return userAuthenticationType;
    }
}
