// SPDX-License-Identifier: BSD-3-Clause
package org.credvault.host;

import android.security.keystore.KeyGenParameterSpec;
import android.security.keystore.KeyProperties;

/**
 * What a key pair was made with, and so what its private key's use needs.
 * lockScreen is the device's lock screen generation when the pair was made:
 * a key that requires authentication is invalid once it has changed.
 */
record KeyConditions(boolean unlockedDeviceRequired, boolean userAuthenticationRequired, int validitySeconds,
        int authenticationType, int securityLevel, long lockScreen) {
    static final KeyConditions NONE =
            new KeyConditions(false, false, 0, 0, KeyProperties.SECURITY_LEVEL_TRUSTED_ENVIRONMENT, 0);

    static KeyConditions of(KeyGenParameterSpec spec, int securityLevel, long lockScreen) {
        if (!spec.isUnlockedDeviceRequired() && !spec.isUserAuthenticationRequired()
                && securityLevel == NONE.securityLevel()) {
            return NONE;
        }
        return new KeyConditions(spec.isUnlockedDeviceRequired(), spec.isUserAuthenticationRequired(),
                spec.getUserAuthenticationValidityDurationSeconds(), StandInAccess.userAuthenticationType(spec),
                securityLevel, lockScreen);
    }

    /** The form of the key file's "Conditions:" line. */
    String encode() {
        return unlockedDeviceRequired + " " + userAuthenticationRequired + " " + validitySeconds + " "
                + authenticationType + " " + securityLevel + " " + lockScreen;
    }

    static KeyConditions decode(String line) {
        String[] parts = line.trim().split(" ");
        if (parts.length != 6) {
            throw new IllegalArgumentException("Bad conditions: " + line);
        }
        return new KeyConditions(Boolean.parseBoolean(parts[0]), Boolean.parseBoolean(parts[1]),
                Integer.parseInt(parts[2]), Integer.parseInt(parts[3]), Integer.parseInt(parts[4]),
                Long.parseLong(parts[5]));
    }
}
