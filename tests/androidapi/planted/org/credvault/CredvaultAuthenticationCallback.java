// SPDX-License-Identifier: BSD-3-Clause
package org.credvault;

import android.hardware.biometrics.BiometricPrompt;

/** The library's callback with one planted fault: an "override" whose parameter type is not Android's. */
public final class CredvaultAuthenticationCallback extends BiometricPrompt.AuthenticationCallback {
    public void onAuthenticationError(int errorCode, String errString) {
    }

    @Override
    public void onAuthenticationFailed() {
    }
}
