// SPDX-License-Identifier: BSD-3-Clause
package org.credvault;

import android.content.DialogInterface;
import android.hardware.biometrics.BiometricPrompt;

/**
 * Credvault's answer to a biometric prompt that it shows to decrypt an entry:
 * hands each outcome to the library's native code, which registers the native
 * methods when it first shows a prompt. id names the prompt in the library, so
 * that an answer that comes after the library dropped the prompt goes nowhere.
 * Apps include this source in their Android package source directory and do
 * not use the class themselves.
 */
public final class CredvaultAuthenticationCallback extends BiometricPrompt.AuthenticationCallback
        implements DialogInterface.OnClickListener {
    private final long id;

    public CredvaultAuthenticationCallback(long id) {
        this.id = id;
    }

    @Override
    public void onAuthenticationError(int errorCode, CharSequence errString) {
        authenticationError(id, errorCode, errString == null ? "" : errString.toString());
    }

    @Override
    public void onAuthenticationHelp(int helpCode, CharSequence helpString) {
        // The prompt shows the hint itself; the attempt goes on.
    }

    @Override
    public void onAuthenticationSucceeded(BiometricPrompt.AuthenticationResult result) {
        authenticationSucceeded(id, result);
    }

    @Override
    public void onAuthenticationFailed() {
        authenticationFailed(id);
    }

    /** The prompt's negative button. */
    @Override
    public void onClick(DialogInterface dialog, int which) {
        negativeButtonClicked(id);
    }

    private static native void authenticationError(long id, int errorCode, String message);

    private static native void authenticationSucceeded(long id, BiometricPrompt.AuthenticationResult result);

    private static native void authenticationFailed(long id);

    private static native void negativeButtonClicked(long id);
}
