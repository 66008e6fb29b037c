// SPDX-License-Identifier: BSD-3-Clause
package org.credvault.host;

import android.hardware.biometrics.BiometricManager;
import android.hardware.biometrics.BiometricPrompt;
import android.os.Build;
import android.os.CancellationSignal;
import android.security.keystore.KeyProperties;
import java.util.ArrayDeque;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import javax.crypto.Cipher;

/**
 * The stand-in device's biometric system and its scripted user. Each prompt
 * shown takes the next scripted answer (none: it stays shown until cancelled)
 * and is answered from the device's own "biometric system" thread; the prompt
 * posts each callback to the app's executor. A success authorises the keystore
 * operation of the prompt's Cipher, as the system hands the keystore an
 * authentication token. Cancelling through the CancellationSignal dismisses a
 * prompt still shown, and the app gets BIOMETRIC_ERROR_CANCELED, as on Android.
 * A prompt shown while another one is dismisses that one in the same way.
 */
public final class BiometricService {
    /** What the stand-in BiometricPrompt gives the device to show. */
    public interface Prompt {
        /** Title, subtitle, description and negative button text, joined with "|". */
        String texts();

        boolean credentialAllowed();

        boolean hasNegativeButton();

        Cipher cipher();

        CancellationSignal cancellationSignal();

        void failed();

        void help(int code, CharSequence message);

        /** type is BiometricPrompt.AUTHENTICATION_RESULT_TYPE_*. */
        void succeeded(int type);

        void error(int code, CharSequence message);

        void negativeButton();
    }

    /** What the user does with a prompt, after any failed attempts; the values of HostPlatform::PromptAnswer. */
    static final int ANSWER_NONE = 0;
    static final int ANSWER_BIOMETRIC = 1;
    static final int ANSWER_CREDENTIAL = 2;
    static final int ANSWER_USER_CANCEL = 3;
    static final int ANSWER_NEGATIVE_BUTTON = 4;
    static final int ANSWER_ERROR = 5;

    private record Script(int answer, int failures, int errorCode) {
    }

    private static final Script UNANSWERED = new Script(ANSWER_NONE, 0, 0);

    private static final ExecutorService SYSTEM = Executors.newSingleThreadExecutor(runnable -> {
        Thread thread = new Thread(runnable, "biometric system");
        thread.setDaemon(true);
        return thread;
    });

    private static final ArrayDeque<Script> scripts = new ArrayDeque<>();
    private static final List<String> shownTexts = new ArrayList<>();
    private static Showing showing;
    private static int cancellations;

    private BiometricService() {
    }

    public static void show(Prompt prompt) {
        Cipher cipher = prompt.cipher();
        AndroidKeyStoreRSACipherSpi.Operation operation =
                cipher == null ? null : AndroidKeyStoreRSACipherSpi.perUseOperationOf(cipher);
        Showing entry;
        Showing previous;
        synchronized (BiometricService.class) {
            Script script = scripts.isEmpty() ? UNANSWERED : scripts.poll();
            entry = new Showing(prompt, operation, script);
            previous = showing;
            showing = entry;
            shownTexts.add(prompt.texts());
        }
        if (previous != null) {
            previous.dismiss(BiometricPrompt.BIOMETRIC_ERROR_CANCELED, false);
        }
        prompt.cancellationSignal()
                .setOnCancelListener(() -> entry.dismiss(BiometricPrompt.BIOMETRIC_ERROR_CANCELED, true));
        SYSTEM.execute(entry::answer);
    }

    /** BiometricManager.canAuthenticate for a bit set of BiometricManager.Authenticators. */
    public static int canAuthenticate(int authenticators) {
        boolean biometric = (authenticators & BiometricManager.Authenticators.BIOMETRIC_WEAK) != 0;
        boolean credential = (authenticators & BiometricManager.Authenticators.DEVICE_CREDENTIAL) != 0;
        if (biometric && Device.biometricHardware() && Device.biometricsEnrolled()) {
            return BiometricManager.BIOMETRIC_SUCCESS;
        }
        if (credential && Device.secureLockScreen()) {
            return BiometricManager.BIOMETRIC_SUCCESS;
        }
        if (biometric && !Device.biometricHardware()) {
            return BiometricManager.BIOMETRIC_ERROR_NO_HARDWARE;
        }
        return BiometricManager.BIOMETRIC_ERROR_NONE_ENROLLED;
    }

    /** Context.getSystemService: the BiometricManager from API level 29, null for anything else. */
    public static <T> T systemService(Class<T> serviceClass) {
        if (serviceClass == BiometricManager.class && Build.VERSION.SDK_INT >= 29) {
            return serviceClass.cast(StandInAccess.newBiometricManager());
        }
        return null;
    }

    static synchronized void script(int answer, int failures, int errorCode) {
        scripts.add(new Script(answer, Math.max(0, failures), errorCode));
    }

    static synchronized int promptsShown() {
        return shownTexts.size();
    }

    static synchronized String[] promptTexts() {
        return shownTexts.toArray(new String[0]);
    }

    static synchronized int cancellations() {
        return cancellations;
    }

    static synchronized boolean promptShowing() {
        return showing != null;
    }

    /** Forgets the scripted answers and the counts; a prompt still shown stays so. */
    static synchronized void reset() {
        scripts.clear();
        shownTexts.clear();
        cancellations = 0;
    }

    private static String message(int code) {
        return switch (code) {
            case BiometricPrompt.BIOMETRIC_ERROR_HW_UNAVAILABLE -> "Biometric hardware unavailable";
            case BiometricPrompt.BIOMETRIC_ERROR_CANCELED -> "Authentication canceled";
            case BiometricPrompt.BIOMETRIC_ERROR_LOCKOUT -> "Too many attempts. Try again later.";
            case BiometricPrompt.BIOMETRIC_ERROR_LOCKOUT_PERMANENT -> "Too many attempts. Biometric sensor disabled.";
            case BiometricPrompt.BIOMETRIC_ERROR_USER_CANCELED -> "Authentication canceled by user";
            case BiometricPrompt.BIOMETRIC_ERROR_NO_BIOMETRICS -> "No biometrics enrolled";
            case BiometricPrompt.BIOMETRIC_ERROR_HW_NOT_PRESENT -> "This device does not have a biometric sensor";
            case BiometricPrompt.BIOMETRIC_ERROR_NO_DEVICE_CREDENTIAL -> "No device credential set";
            default -> "Biometric error " + code;
        };
    }

    /** One prompt on the screen, until it is answered or dismissed. */
    private static final class Showing {
        private final Prompt prompt;
        private final AndroidKeyStoreRSACipherSpi.Operation operation;
        private final Script script;
        private boolean done;

        Showing(Prompt prompt, AndroidKeyStoreRSACipherSpi.Operation operation, Script script) {
            this.prompt = prompt;
            this.operation = operation;
            this.script = script;
        }

        // On the biometric system thread.
        void answer() {
            boolean credentialUsable = prompt.credentialAllowed() && Device.secureLockScreen();
            boolean biometricUsable = Device.biometricHardware() && Device.biometricsEnrolled();
            if (!credentialUsable && !biometricUsable) {
                int code = prompt.credentialAllowed() ? BiometricPrompt.BIOMETRIC_ERROR_NO_DEVICE_CREDENTIAL
                        : !Device.biometricHardware() ? BiometricPrompt.BIOMETRIC_ERROR_HW_NOT_PRESENT
                        : BiometricPrompt.BIOMETRIC_ERROR_NO_BIOMETRICS;
                end(() -> prompt.error(code, message(code)));
                return;
            }
            for (int i = 0; i < script.failures(); ++i) {
                synchronized (BiometricService.class) {
                    if (done) {
                        return;
                    }
                }
                prompt.failed();
            }
            switch (script.answer()) {
                case ANSWER_BIOMETRIC -> {
                    if (biometricUsable) {
                        succeed(KeyProperties.AUTH_BIOMETRIC_STRONG,
                                BiometricPrompt.AUTHENTICATION_RESULT_TYPE_BIOMETRIC);
                    }
                }
                case ANSWER_CREDENTIAL -> {
                    if (credentialUsable) {
                        succeed(KeyProperties.AUTH_DEVICE_CREDENTIAL,
                                BiometricPrompt.AUTHENTICATION_RESULT_TYPE_DEVICE_CREDENTIAL);
                    }
                }
                case ANSWER_USER_CANCEL -> end(() -> prompt.error(BiometricPrompt.BIOMETRIC_ERROR_USER_CANCELED,
                        message(BiometricPrompt.BIOMETRIC_ERROR_USER_CANCELED)));
                case ANSWER_NEGATIVE_BUTTON -> {
                    if (prompt.hasNegativeButton()) {
                        end(prompt::negativeButton);
                    }
                }
                case ANSWER_ERROR -> end(() -> prompt.error(script.errorCode(), message(script.errorCode())));
                default -> {
                    // Never answered: shown until cancelled.
                }
            }
        }

        private void succeed(int keyAuthenticationType, int resultType) {
            end(() -> {
                if (operation != null) {
                    operation.authorise(keyAuthenticationType);
                }
                prompt.succeeded(resultType);
            });
        }

        /** Runs delivery when the prompt is still shown, and takes it off the screen. */
        private void end(Runnable delivery) {
            synchronized (BiometricService.class) {
                if (done) {
                    return;
                }
                done = true;
                if (showing == this) {
                    showing = null;
                }
            }
            delivery.run();
        }

        void dismiss(int code, boolean throughSignal) {
            synchronized (BiometricService.class) {
                if (done) {
                    return;
                }
                if (throughSignal) {
                    ++cancellations;
                }
            }
            end(() -> prompt.error(code, message(code)));
        }
    }
}
