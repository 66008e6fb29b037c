// SPDX-License-Identifier: BSD-3-Clause
package org.credvault.host;

import android.hardware.biometrics.BiometricManager;
import android.security.keystore.KeyGenParameterSpec;
import android.security.keystore.KeyInfo;
import java.lang.invoke.MethodHandle;
import java.lang.invoke.MethodHandles;
import java.lang.invoke.MethodType;
import java.util.List;

/**
 * What the host keystore needs of the stand-ins for Android's classes beyond their
 * public API, as Android's own keystore uses hidden API: a KeyInfo made, and a
 * KeyGenParameterSpec's authentication type and protection calls read at any API
 * level, and a BiometricManager made. Those members are package-private, so that apps see
 * only what Android offers.
 */
final class StandInAccess {
    private static final MethodHandle NEW_KEY_INFO;
    private static final MethodHandle USER_AUTHENTICATION_TYPE;
    private static final MethodHandle PROTECTION_CALLS;
    private static final MethodHandle NEW_BIOMETRIC_MANAGER;

    static {
        try {
            MethodHandles.Lookup keyInfo = MethodHandles.privateLookupIn(KeyInfo.class, MethodHandles.lookup());
            NEW_KEY_INFO = keyInfo.findConstructor(KeyInfo.class, MethodType.methodType(void.class, String.class,
                    int.class, int.class, boolean.class, int.class, int.class));
            MethodHandles.Lookup spec =
                    MethodHandles.privateLookupIn(KeyGenParameterSpec.class, MethodHandles.lookup());
            USER_AUTHENTICATION_TYPE = spec.findVirtual(KeyGenParameterSpec.class, "userAuthenticationType",
                    MethodType.methodType(int.class));
            PROTECTION_CALLS = spec.findVirtual(KeyGenParameterSpec.class, "protectionCalls",
                    MethodType.methodType(List.class));
            NEW_BIOMETRIC_MANAGER = MethodHandles.privateLookupIn(BiometricManager.class, MethodHandles.lookup())
                    .findConstructor(BiometricManager.class, MethodType.methodType(void.class));
        } catch (ReflectiveOperationException e) {
            throw new ExceptionInInitializerError(e);
        }
    }

    private StandInAccess() {
    }

    static KeyInfo newKeyInfo(String keystoreAlias, int keySize, int securityLevel,
            boolean userAuthenticationRequired, int userAuthenticationValidityDurationSeconds,
            int userAuthenticationType) {
        try {
            return (KeyInfo) NEW_KEY_INFO.invokeExact(keystoreAlias, keySize, securityLevel,
                    userAuthenticationRequired, userAuthenticationValidityDurationSeconds, userAuthenticationType);
        } catch (Throwable e) {
            throw rethrown(e);
        }
    }

    static int userAuthenticationType(KeyGenParameterSpec spec) {
        try {
            return (int) USER_AUTHENTICATION_TYPE.invokeExact(spec);
        } catch (Throwable e) {
            throw rethrown(e);
        }
    }

    @SuppressWarnings("unchecked")
    static List<String> protectionCalls(KeyGenParameterSpec spec) {
        try {
            return (List<String>) PROTECTION_CALLS.invokeExact(spec);
        } catch (Throwable e) {
            throw rethrown(e);
        }
    }

    static BiometricManager newBiometricManager() {
        try {
            return (BiometricManager) NEW_BIOMETRIC_MANAGER.invokeExact();
        } catch (Throwable e) {
            throw rethrown(e);
        }
    }

    // The members throw nothing checked; an unchecked exception or error passes as it is.
    private static RuntimeException rethrown(Throwable e) {
        if (e instanceof RuntimeException runtime) {
            throw runtime;
        }
        if (e instanceof Error error) {
            throw error;
        }
        throw new IllegalStateException(e);
    }
}
