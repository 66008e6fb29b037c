// SPDX-License-Identifier: BSD-3-Clause
package android.security.keystore;

/** A stand-in with one planted fault, for the check to find: AUTH_BIOMETRIC_STRONG is 2 on Android. */
public abstract class KeyProperties {
    public static final int AUTH_BIOMETRIC_STRONG = 1;

    private KeyProperties() {
    }
}
