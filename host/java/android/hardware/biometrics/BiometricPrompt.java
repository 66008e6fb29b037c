// SPDX-License-Identifier: BSD-3-Clause
package android.hardware.biometrics;

import android.content.Context;
import android.content.DialogInterface;
import android.os.Build;
import android.os.CancellationSignal;
import java.security.Signature;
import java.util.concurrent.Executor;
import javax.crypto.Cipher;
import javax.crypto.Mac;
import org.credvault.host.BiometricService;

/**
 * The system's biometric prompt. The host shows no dialog: the scripted user of
 * the stand-in device (org.credvault.host.BiometricService) answers it, from a
 * thread of the device's own, and the callbacks run on the executor given to
 * authenticate(), never on the caller's thread.
 */
public class BiometricPrompt {
    public static final int BIOMETRIC_ERROR_HW_UNAVAILABLE = 1;
    public static final int BIOMETRIC_ERROR_UNABLE_TO_PROCESS = 2;
    public static final int BIOMETRIC_ERROR_TIMEOUT = 3;
    public static final int BIOMETRIC_ERROR_NO_SPACE = 4;
    public static final int BIOMETRIC_ERROR_CANCELED = 5;
    public static final int BIOMETRIC_ERROR_LOCKOUT = 7;
    public static final int BIOMETRIC_ERROR_VENDOR = 8;
    public static final int BIOMETRIC_ERROR_LOCKOUT_PERMANENT = 9;
    public static final int BIOMETRIC_ERROR_USER_CANCELED = 10;
    public static final int BIOMETRIC_ERROR_NO_BIOMETRICS = 11;
    public static final int BIOMETRIC_ERROR_HW_NOT_PRESENT = 12;
    /** API level 29. */
    public static final int BIOMETRIC_ERROR_NO_DEVICE_CREDENTIAL = 14;
    /** API level 30. */
    public static final int BIOMETRIC_ERROR_SECURITY_UPDATE_REQUIRED = 15;

    public static final int BIOMETRIC_ACQUIRED_GOOD = 0;
    public static final int BIOMETRIC_ACQUIRED_PARTIAL = 1;
    public static final int BIOMETRIC_ACQUIRED_INSUFFICIENT = 2;
    public static final int BIOMETRIC_ACQUIRED_IMAGER_DIRTY = 3;
    public static final int BIOMETRIC_ACQUIRED_TOO_SLOW = 4;
    public static final int BIOMETRIC_ACQUIRED_TOO_FAST = 5;

    /** API level 30. */
    public static final int AUTHENTICATION_RESULT_TYPE_DEVICE_CREDENTIAL = 1;
    /** API level 30. */
    public static final int AUTHENTICATION_RESULT_TYPE_BIOMETRIC = 2;

    // BiometricManager.Authenticators, which has no member for "weak or better".
    private static final int WEAK_ONLY_BITS = BiometricManager.Authenticators.BIOMETRIC_WEAK
            & ~BiometricManager.Authenticators.BIOMETRIC_STRONG;

    private final CharSequence title;
    private final CharSequence subtitle;
    private final CharSequence description;
    private final CharSequence negativeButtonText;
    private final Executor negativeButtonExecutor;
    private final DialogInterface.OnClickListener negativeButtonListener;
    private final int allowedAuthenticators;

    private BiometricPrompt(Builder builder) {
        title = builder.title;
        subtitle = builder.subtitle;
        description = builder.description;
        negativeButtonText = builder.negativeButtonText;
        negativeButtonExecutor = builder.negativeButtonExecutor;
        negativeButtonListener = builder.negativeButtonListener;
        allowedAuthenticators = builder.allowedAuthenticators;
    }

    public void authenticate(CryptoObject crypto, CancellationSignal cancel, Executor executor,
            AuthenticationCallback callback) {
        if (crypto == null) {
            throw new IllegalArgumentException("Must supply a crypto object");
        }
        if (cancel == null) {
            throw new IllegalArgumentException("Must supply a cancellation signal");
        }
        if (executor == null) {
            throw new IllegalArgumentException("Must supply an executor");
        }
        if (callback == null) {
            throw new IllegalArgumentException("Must supply a callback");
        }
        if (credentialAllowed() && Build.VERSION.SDK_INT < 30) {
            throw new IllegalArgumentException("Device credential not supported with crypto");
        }
        if ((allowedAuthenticators & WEAK_ONLY_BITS) != 0) {
            throw new IllegalArgumentException("Invalid authenticators for an operation with a crypto object");
        }
        if (cancel.isCanceled()) {
            // As on Android: nothing is shown and no callback comes.
            return;
        }
        BiometricService.show(new Shown(crypto, cancel, executor, callback));
    }

    private boolean credentialAllowed() {
        return (allowedAuthenticators & BiometricManager.Authenticators.DEVICE_CREDENTIAL) != 0;
    }

    /** What the device's scripted user sees and does; each call posts to the app's executor. */
    private final class Shown implements BiometricService.Prompt {
        private final CryptoObject crypto;
        private final CancellationSignal cancel;
        private final Executor executor;
        private final AuthenticationCallback callback;

        Shown(CryptoObject crypto, CancellationSignal cancel, Executor executor, AuthenticationCallback callback) {
            this.crypto = crypto;
            this.cancel = cancel;
            this.executor = executor;
            this.callback = callback;
        }

        @Override
        public String texts() {
            return title + "|" + (subtitle == null ? "" : subtitle) + "|" + (description == null ? "" : description)
                    + "|" + (negativeButtonText == null ? "" : negativeButtonText);
        }

        @Override
        public boolean credentialAllowed() {
            return BiometricPrompt.this.credentialAllowed();
        }

        @Override
        public boolean hasNegativeButton() {
            return negativeButtonListener != null;
        }

        @Override
        public Cipher cipher() {
            return crypto.getCipher();
        }

        @Override
        public CancellationSignal cancellationSignal() {
            return cancel;
        }

        @Override
        public void failed() {
            executor.execute(callback::onAuthenticationFailed);
        }

        @Override
        public void help(int code, CharSequence message) {
            executor.execute(() -> callback.onAuthenticationHelp(code, message));
        }

        @Override
        public void succeeded(int authenticationType) {
            AuthenticationResult result = new AuthenticationResult(crypto, authenticationType);
            executor.execute(() -> callback.onAuthenticationSucceeded(result));
        }

        @Override
        public void error(int code, CharSequence message) {
            executor.execute(() -> callback.onAuthenticationError(code, message));
        }

        @Override
        public void negativeButton() {
            negativeButtonExecutor.execute(
                    () -> negativeButtonListener.onClick(null, DialogInterface.BUTTON_NEGATIVE));
        }
    }

    public static final class CryptoObject {
        private final Object object;

        public CryptoObject(Signature signature) {
            object = signature;
        }

        public CryptoObject(Cipher cipher) {
            object = cipher;
        }

        public CryptoObject(Mac mac) {
            object = mac;
        }

        public Signature getSignature() {
            return object instanceof Signature signature ? signature : null;
        }

        public Cipher getCipher() {
            return object instanceof Cipher cipher ? cipher : null;
        }

        public Mac getMac() {
            return object instanceof Mac mac ? mac : null;
        }
    }

    public abstract static class AuthenticationCallback {
        public AuthenticationCallback() {
        }

        public void onAuthenticationError(int errorCode, CharSequence errString) {
        }

        public void onAuthenticationHelp(int helpCode, CharSequence helpString) {
        }

        public void onAuthenticationSucceeded(AuthenticationResult result) {
        }

        public void onAuthenticationFailed() {
        }
    }

    public static class AuthenticationResult {
        private final CryptoObject cryptoObject;
        private final int authenticationType;

        AuthenticationResult(CryptoObject cryptoObject, int authenticationType) {
            this.cryptoObject = cryptoObject;
            this.authenticationType = authenticationType;
        }

        public CryptoObject getCryptoObject() {
            return cryptoObject;
        }

        /** API level 30. */
        public int getAuthenticationType() {
            if (Build.VERSION.SDK_INT < 30) {
                throw new NoSuchMethodError(
                        "android.hardware.biometrics.BiometricPrompt$AuthenticationResult.getAuthenticationType()");
            }
            return authenticationType;
        }
    }

    public static class Builder {
        private final Context context;
        private CharSequence title;
        private CharSequence subtitle;
        private CharSequence description;
        private CharSequence negativeButtonText;
        private Executor negativeButtonExecutor;
        private DialogInterface.OnClickListener negativeButtonListener;
        private int allowedAuthenticators = BiometricManager.Authenticators.BIOMETRIC_STRONG;

        public Builder(Context context) {
            this.context = context;
        }

        public Builder setTitle(CharSequence title) {
            this.title = title;
            return this;
        }

        public Builder setSubtitle(CharSequence subtitle) {
            this.subtitle = subtitle;
            return this;
        }

        public Builder setDescription(CharSequence description) {
            this.description = description;
            return this;
        }

        public Builder setNegativeButton(CharSequence text, Executor executor,
                DialogInterface.OnClickListener listener) {
            if (text == null || text.length() == 0) {
                throw new IllegalArgumentException("Text must be set and non-empty");
            }
            if (executor == null) {
                throw new IllegalArgumentException("Executor must not be null");
            }
            if (listener == null) {
                throw new IllegalArgumentException("Listener must not be null");
            }
            negativeButtonText = text;
            negativeButtonExecutor = executor;
            negativeButtonListener = listener;
            return this;
        }

        /** API level 29; deprecated from 30 on. */
        public Builder setConfirmationRequired(boolean required) {
            if (Build.VERSION.SDK_INT < 29) {
                throw new NoSuchMethodError(
                        "android.hardware.biometrics.BiometricPrompt$Builder.setConfirmationRequired(Z)");
            }
            return this;
        }

        /** API level 29; deprecated from 30 on. */
        public Builder setDeviceCredentialAllowed(boolean allowed) {
            if (Build.VERSION.SDK_INT < 29) {
                throw new NoSuchMethodError(
                        "android.hardware.biometrics.BiometricPrompt$Builder.setDeviceCredentialAllowed(Z)");
            }
            allowedAuthenticators = allowed
                    ? BiometricManager.Authenticators.BIOMETRIC_WEAK | BiometricManager.Authenticators.DEVICE_CREDENTIAL
                    : BiometricManager.Authenticators.BIOMETRIC_STRONG;
            return this;
        }

        /** API level 30; a bit set of BiometricManager.Authenticators. */
        public Builder setAllowedAuthenticators(int authenticators) {
            if (Build.VERSION.SDK_INT < 30) {
                throw new NoSuchMethodError(
                        "android.hardware.biometrics.BiometricPrompt$Builder.setAllowedAuthenticators(I)");
            }
            allowedAuthenticators = authenticators;
            return this;
        }

        public BiometricPrompt build() {
            boolean credential = (allowedAuthenticators & BiometricManager.Authenticators.DEVICE_CREDENTIAL) != 0;
            if (title == null || title.length() == 0) {
                throw new IllegalArgumentException("Title must be set and non-empty");
            }
            if (negativeButtonListener == null && !credential) {
                throw new IllegalArgumentException("Negative text must be set and non-empty");
            }
            if (negativeButtonListener != null && credential) {
                throw new IllegalArgumentException(
                        "Can't have both negative button behavior and device credential enabled");
            }
            if (context == null) {
                throw new IllegalStateException("No context");
            }
            return new BiometricPrompt(this);
        }
    }
}
