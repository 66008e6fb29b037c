// SPDX-License-Identifier: BSD-3-Clause
package org.credvault.host;

/**
 * The state of the device that the host stands in for, as far as the keystore
 * cares: its lock, its secure lock screen, the user's last authentication and
 * whether it has a StrongBox.
 */
final class Device {
    private static boolean locked;
    private static boolean secureLockScreen = true;
    private static long lockScreen = 1;
    private static long lastAuthentication;
    private static boolean authenticated;
    private static boolean strongBoxAvailable;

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

    /** Back to a new device: unlocked, with a secure lock screen, no StrongBox, nobody authenticated. */
    static synchronized void reset() {
        locked = false;
        secureLockScreen = true;
        authenticated = false;
        strongBoxAvailable = false;
    }
}
