// SPDX-License-Identifier: BSD-3-Clause
package org.credvault.host;

/**
 * The state of the device that the host stands in for, as far as the keystore
 * cares: its lock, its secure lock screen, the user's last authentication,
 * whether it has a StrongBox, and its biometrics: sensor, enrolment, and the
 * answers that the user will give to the next prompts (BiometricService).
 */
final class Device {
    private static boolean locked;
    private static boolean secureLockScreen = true;
    private static long lockScreen = 1;
    private static long lastAuthentication;
    private static boolean authenticated;
    private static boolean strongBoxAvailable;
    private static boolean biometricHardware = true;
    private static boolean biometricsEnrolled = true;
    private static long enrolment = 1;

    private Device() {
    }

    static synchronized boolean locked() {
        return locked;
    }

    static synchronized void setLocked(boolean value) {
        locked = value;
    }

    static synchronized boolean secureLockScreen() {
        return secureLockScreen;
    }

    /** Removing the secure lock screen invalidates the keys that require authentication. */
    static synchronized void setSecureLockScreen(boolean value) {
        if (secureLockScreen && !value) {
            ++lockScreen;
            authenticated = false;
        }
        secureLockScreen = value;
    }

    /** Changes each time the secure lock screen is removed. */
    static synchronized long lockScreen() {
        return lockScreen;
    }

    static synchronized void authenticateUser() {
        authenticated = true;
        lastAuthentication = System.nanoTime();
    }

    /** Whether the user authenticated within the last seconds. */
    static synchronized boolean authenticatedWithin(int seconds) {
        return authenticated && System.nanoTime() - lastAuthentication <= seconds * 1_000_000_000L;
    }

    static synchronized boolean strongBoxAvailable() {
        return strongBoxAvailable;
    }

    static synchronized void setStrongBoxAvailable(boolean value) {
        strongBoxAvailable = value;
    }

    static synchronized boolean biometricHardware() {
        return biometricHardware;
    }

    static synchronized void setBiometricHardware(boolean value) {
        biometricHardware = value;
    }

    static synchronized boolean biometricsEnrolled() {
        return biometricsEnrolled;
    }

    /** Removing the last biometric invalidates the per-use keys, as a new enrolment does. */
    static synchronized void setBiometricsEnrolled(boolean value) {
        if (biometricsEnrolled && !value) {
            ++enrolment;
        }
        biometricsEnrolled = value;
    }

    /** A biometric is enrolled (a new fingerprint, say): per-use keys made before are invalid for good. */
    static synchronized void enrolBiometric() {
        ++enrolment;
        biometricsEnrolled = true;
    }

    /** Changes with each enrolment change. */
    static synchronized long enrolment() {
        return enrolment;
    }

    /**
     * Back to a new device: unlocked, with a secure lock screen, no StrongBox,
     * nobody authenticated, a biometric sensor with a biometric enrolled; the
     * enrolment generation stays, so that keys invalidated stay invalid.
     */
    static synchronized void reset() {
        locked = false;
        secureLockScreen = true;
        authenticated = false;
        strongBoxAvailable = false;
        biometricHardware = true;
        biometricsEnrolled = true;
    }
}
