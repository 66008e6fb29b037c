// SPDX-License-Identifier: BSD-3-Clause
package org.credvault.host;

import android.security.keystore.KeyGenParameterSpec;
import android.security.keystore.KeyProperties;

/**
 * What a key pair was made with, and so what its private key's use needs.
 * lockScreen is the device's lock screen generation when the pair was made:
 * a key that requires authentication is invalid once it has changed.
 * enrolment is the device's biometric enrolment generation when a per-use key
 * that only a strong biometric authorises was made (0 for every other key): an
 * enrolment change invalidates such a key.
 */
record KeyConditions(boolean unlockedDeviceRequired, boolean userAuthenticationRequired, int validitySeconds,
        int authenticationType, int securityLevel, long lockScreen, long enrolment) {
    static final KeyConditions NONE =
            new KeyConditions(false, false, 0, 0, KeyProperties.SECURITY_LEVEL_TRUSTED_ENVIRONMENT, 0, 0);

    static KeyConditions of(KeyGenParameterSpec spec, int securityLevel, long lockScreen, long enrolment) {
        if (!spec.isUnlockedDeviceRequired() && !spec.isUserAuthenticationRequired()
                && securityLevel == NONE.securityLevel()) {
            return NONE;
        }
        int type = StandInAccess.userAuthenticationType(spec);
        // As Android's setInvalidatedByBiometricEnrollment(true), the default: for keys that
        // biometrics alone authorise, here the per-use ones.
        boolean biometricBound = spec.isUserAuthenticationRequired()
                && spec.getUserAuthenticationValidityDurationSeconds() <= 0
                && type == KeyProperties.AUTH_BIOMETRIC_STRONG;
        return new KeyConditions(spec.isUnlockedDeviceRequired(), spec.isUserAuthenticationRequired(),
                spec.getUserAuthenticationValidityDurationSeconds(), type, securityLevel, lockScreen,
                biometricBound ? enrolment : 0);
    }

    /**
     * Authentication for every use: a timeout of 0 (setUserAuthenticationParameters) or
     * -1 (setUserAuthenticationValidityDurationSeconds). Such a key's Cipher initialises
     * without an authentication and works only once a prompt authorised that operation.
     */
    boolean perUse() {
        return userAuthenticationRequired && validitySeconds <= 0;
    }

    /** The form of the key file's "Conditions:" line; the enrolment only when there is one. */
    String encode() {
        return unlockedDeviceRequired + " " + userAuthenticationRequired + " " + validitySeconds + " "
                + authenticationType + " " + securityLevel + " " + lockScreen + (enrolment != 0 ? " " + enrolment : "");
    }

    static KeyConditions decode(String line) {
        String[] parts = line.trim().split(" ");
        if (parts.length != 6 && parts.length != 7) {
            throw new IllegalArgumentException("Bad conditions: " + line);
        }
        return new KeyConditions(Boolean.parseBoolean(parts[0]), Boolean.parseBoolean(parts[1]),
                Integer.parseInt(parts[2]), Integer.parseInt(parts[3]), Integer.parseInt(parts[4]),
                Long.parseLong(parts[5]), parts.length == 7 ? Long.parseLong(parts[6]) : 0);
    }
}
